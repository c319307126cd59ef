// Changes that wait for the SQLite writer together share one transaction and one commit: each
// is answered only once that commit is done, a change that fails takes back only its own
// statements, and a commit that fails has every change of the group run again on its own.
// Through the server core, sixteen savers with one duplicate key among them get exactly their
// own answers, and what is stored (days and their history) is exactly what was acknowledged.
#include "ServerTestSupport.h"
#include "server/core/common/ApiError.h"
#include "server/core/storage/Database.h"
#include "toolkit/types/Index.h"

#include <QDate>
#include <QSqlQuery>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <vector>

using namespace qgn::server;
using namespace qv::testing;

namespace {

using Change = std::function<void()>;

// What one change did: its answer and whether this thread's request counts as having written.
struct Outcome {
    enum Kind { Ok, UniqueViolation, ForeignKey, Refused, Other } kind = Other;
    bool wroteOnThisThread = false;
    // The item was there, read on this thread's own connection, as soon as the answer came.
    bool storedWhenAnswered = false;
};

// A change and the item it writes.
struct Item {
    int key;
    Change change;
};

// A plain SQLite file with a parent table and a child whose foreign key is checked only at the
// commit, so that one change can break the commit of the whole group.
class WriteGroupDb : public ::testing::Test {
protected:
    void SetUp() override {
        DsnTarget target;
        target.path = QString::fromStdString(m_dir.File("group.sqlite"));
        m_db = std::make_unique<Database>(target, false);
        m_db->ExecDirect("create table parent (k integer primary key)");
        m_db->ExecDirect("create table item (k integer primary key, parent integer references "
                         "parent (k) deferrable initially deferred)");
        m_db->ExecDirect("insert into parent (k) values (1)");
        m_db->ExecDirect("insert into item (k, parent) values (100, 1)");
    }

    // Inserts item `k` under `parent`, and with `refuse` refuses afterwards, as a request
    // that finds something wrong after its first statement does.
    Item Insert(int k, int parent, bool refuse = false) {
        return {k, [this, k, parent, refuse] {
                    QSqlQuery query = m_db->Prepare("insert into item (k, parent) values (?, ?)");
                    query.addBindValue(k);
                    query.addBindValue(parent);
                    Database::Exec(query);
                    if (refuse) {
                        throw ApiError::Conflict("Rechazado después de escribir.");
                    }
                }};
    }

    // Runs the changes on threads of their own, all queued behind a writer held by the test,
    // so that they form one group when it lets go; returns each change's outcome.
    std::vector<Outcome> RunQueued(const std::vector<Item>& changes) {
        std::vector<Outcome> outcomes(changes.size());
        std::vector<std::thread> threads;
        {
            auto writer = m_db->WriteLock();
            for (std::size_t i = 0; i < changes.size(); ++i) {
                threads.emplace_back([&, i] { outcomes[i] = Run(changes[i]); });
            }
            // Without a deadline: ctest's own timeout ends a hang.
            while (m_db->Group().Waiting() < changes.size()) {
                std::this_thread::yield();
            }
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        return outcomes;
    }

    Outcome Run(const Item& item) {
        Outcome outcome;
        const std::uint64_t before = Database::WritesOnThisThread();
        try {
            m_db->Write(item.change);
            outcome.kind = Outcome::Ok;
        } catch (const DbError& error) {
            outcome.kind = error.GetKind() == DbError::Kind::UniqueViolation
                               ? Outcome::UniqueViolation
                           : error.GetKind() == DbError::Kind::ForeignKey ? Outcome::ForeignKey
                                                                          : Outcome::Other;
        } catch (const ApiError&) {
            outcome.kind = Outcome::Refused;
        }
        outcome.wroteOnThisThread = Database::WritesOnThisThread() != before;
        // This thread's connection sees only what is committed: a change answered before its
        // commit would not be there yet.
        QSqlQuery query = m_db->Prepare("select count(*) from item where k = ?");
        query.addBindValue(item.key);
        Database::Exec(query);
        outcome.storedWhenAnswered = query.next() && query.value(0).toInt() == 1;
        return outcome;
    }

    // The stored items, read on a connection of another thread so that none of the writers'
    // uncommitted state can be seen.
    std::set<int> StoredItems() {
        std::set<int> keys;
        std::thread reader([&] {
            QSqlQuery query = m_db->Prepare("select k from item");
            Database::Exec(query);
            while (query.next()) {
                keys.insert(query.value(0).toInt());
            }
        });
        reader.join();
        return keys;
    }

    TempDir m_dir{"qgn-group"};
    std::unique_ptr<Database> m_db;
};

TEST_F(WriteGroupDb, QueuedChangesShareOneCommitAndAFailureTakesBackOnlyItsOwn) {
    // 100 is taken already; 7 writes its row and then refuses.
    const std::vector<Item> changes = {Insert(1, 1),       Insert(2, 1), Insert(100, 1),
                                       Insert(4, 1),       Insert(5, 1), Insert(6, 1),
                                       Insert(7, 1, true), Insert(8, 1)};
    const std::vector<Outcome> outcomes = RunQueued(changes);
    EXPECT_EQ(m_db->Group().SharedCommits(), 1u);
    const std::vector<Outcome::Kind> expected = {
        Outcome::Ok, Outcome::Ok, Outcome::UniqueViolation, Outcome::Ok,
        Outcome::Ok, Outcome::Ok, Outcome::Refused,         Outcome::Ok};
    for (std::size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(outcomes[i].kind, expected[i]) << "change " << i;
        // Whoever ran the statements, the request that asked for them is the one that wrote.
        if (outcomes[i].kind == Outcome::Ok) {
            EXPECT_TRUE(outcomes[i].wroteOnThisThread) << "change " << i;
            EXPECT_TRUE(outcomes[i].storedWhenAnswered) << "change " << i;
        }
    }
    EXPECT_EQ(StoredItems(), (std::set<int>{1, 2, 4, 5, 6, 8, 100}));
}

TEST_F(WriteGroupDb, AGroupWhoseCommitFailsHasEachChangeRunAgainAlone) {
    // Item 3 names a parent that does not exist: only the commit sees it, and it refuses the
    // whole group; run alone, 3 fails on its own commit and the others are stored.
    const std::vector<Item> changes = {Insert(1, 1), Insert(2, 1), Insert(3, 99), Insert(4, 1),
                                       Insert(100, 1)};
    const std::vector<Outcome> outcomes = RunQueued(changes);
    EXPECT_EQ(m_db->Group().SharedCommits(), 0u);
    const std::vector<Outcome::Kind> expected = {Outcome::Ok, Outcome::Ok, Outcome::ForeignKey,
                                                 Outcome::Ok, Outcome::UniqueViolation};
    for (std::size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(outcomes[i].kind, expected[i]) << "change " << i;
        EXPECT_EQ(outcomes[i].storedWhenAnswered, changes[i].key != 3) << "change " << i;
    }
    EXPECT_EQ(StoredItems(), (std::set<int>{1, 2, 4, 100}));
}

TEST_F(WriteGroupDb, ALoneChangeAndWritersOfTheirOwnKeepTheirTurns) {
    // A change that finds nobody waiting commits alone, with nothing shared.
    EXPECT_EQ(Run(Insert(1, 1)).kind, Outcome::Ok);
    EXPECT_EQ(Run(Insert(100, 1)).kind, Outcome::UniqueViolation);
    EXPECT_EQ(m_db->Group().SharedCommits(), 0u);
    // Many at once, without the test lining them up, with writers that take the lock for
    // their own transactions in between: all are stored, none twice.
    constexpr int kThreads = 12;
    constexpr int kEach = 20;
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const int k = 1000 + t * kEach + i;
                if (t % 4 == 0) {
                    auto writer = m_db->WriteLock();
                    Transaction tx(*m_db);
                    Insert(k, 1).change();
                    tx.Commit();
                } else if (Run(Insert(k, 1)).kind != Outcome::Ok) {
                    ++failed;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(StoredItems().size(), static_cast<std::size_t>(2 + kThreads * kEach));
    EXPECT_EQ(m_db->Group().Waiting(), 0u);
}

// Sixteen savers through the server core, each saving a month of its own type, one of them
// meeting a day that is already stored.
class GroupedSaves : public ServerTest {};

TEST_P(GroupedSaves, SixteenSaversGetTheirOwnAnswersAndOnlyAcknowledgedDaysAreStored) {
    constexpr int kSavers = 16;
    const QDate first(2024, 3, 1);
    const std::string token = Login(*m_app, "USU1");
    for (int tipc = 1; tipc <= kSavers; ++tipc) {
        const Reply reply =
            Call(*m_app, "POST", "/v1/providers/DtsPGnTipca/apply",
                 {{"op", "insert"}, {"values", TipcaRow(1, tipc, "BI", "GRUPO")}}, token);
        ASSERT_EQ(reply.status, 200) << reply.body.dump();
    }
    // Saver 7's day 15 was stored meanwhile by another program.
    const QDate taken = first.addDays(14);
    m_db->AddDay(1, "BI", 7, taken.toString(Qt::ISODate), "F", "N");

    std::vector<std::vector<int>> statuses(kSavers + 1);
    std::vector<std::thread> savers;
    for (int tipc = 1; tipc <= kSavers; ++tipc) {
        savers.emplace_back([&, tipc] {
            for (int day = 0; day < first.daysInMonth(); ++day) {
                const json row =
                    CalenRow(1, tipc, "BI",
                             first.addDays(day).toString(Qt::ISODate).toStdString() + "T00:00:00");
                statuses.at(qv::Index(tipc))
                    .push_back(Call(*m_app, "POST", "/v1/providers/DtsPGnCalen/apply",
                                    {{"op", "insert"}, {"values", row}}, token)
                                   .status);
            }
        });
    }
    for (std::thread& saver : savers) {
        saver.join();
    }
    for (int tipc = 1; tipc <= kSavers; ++tipc) {
        for (int day = 0; day < first.daysInMonth(); ++day) {
            const bool isTaken = tipc == 7 && first.addDays(day) == taken;
            EXPECT_EQ(statuses.at(qv::Index(tipc)).at(qv::Index(day)), isTaken ? 409 : 200)
                << "type " << tipc << " day " << day;
        }
        const StoredDays days = m_db->Days(1, "BI", tipc, 2024, 3);
        ASSERT_EQ(days.size(), static_cast<std::size_t>(first.daysInMonth())) << "type " << tipc;
        for (const auto& [date, stored] : days) {
            const bool isTaken = tipc == 7 && date == taken;
            EXPECT_EQ(stored.dayType, isTaken ? "F" : "H")
                << "type " << tipc << " " << date.toString().toStdString();
            EXPECT_EQ(stored.user, isTaken ? "OTRO" : "USU1") << "type " << tipc;
        }
    }
    // One history row per acknowledged insert, none for the refused one.
    int history = -1;
    m_db->Query("select count(*) from qgn_history where fec_cale is not null and cod_empr = 1 and "
                "ini_tipc = 'BI'",
                [&](QSqlQuery& query) {
                    if (query.next()) {
                        history = query.value(0).toInt();
                    }
                });
    EXPECT_EQ(history, kSavers * first.daysInMonth() - 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, GroupedSaves, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         EngineParamName);

} // namespace
