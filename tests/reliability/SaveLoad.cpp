/*
 * Loads the server with savers that write calendar days at the same time, then checks the database
 * against what each saver was told. Every post carries a number of its own, stored in CAS_CONT,
 * and the day's kind and working mark are computed from that number, so a stored row tells which
 * post wrote it and whether it is whole. Run fills a saver's journal and figures without a lock,
 * so its thread must be joined through Wait or Stop before Verify or Total reads them.
 */
#include "SaveLoad.h"

#include "ReliabilitySupport.h"
#include "server/core/storage/Database.h"
#include "server/core/storage/Dsn.h"

#include <QDate>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <set>
#include <thread>

namespace qgn::reliability {

namespace {

// One counter for all savers: a number shared by two posts would leave Verify unable to tell whose
// row is stored.
std::atomic<int> g_nextSeq{1};
std::atomic<int> g_postsInFlight{0};

// A change posted by a saver, counted in flight until its answer (or the lack of one) is back.
HttpReply PostChange(Client& client, const json& body, const std::string& token) {
    // The destructor lowers the count after the reply is built, and also if Post throws.
    struct InFlight {
        InFlight() { ++g_postsInFlight; }
        ~InFlight() { --g_postsInFlight; }
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;
    } inFlight;
    return client.Post("/v1/providers/DtsPGnCalen/apply", body, token);
}

std::string DayText(const QDate& date) {
    return date.toString("yyyy-MM-dd").toStdString();
}

// Sessions are stored in the database, so a restarted server still knows the token; only a
// refused session needs a new login.
void Reconnect(std::unique_ptr<Client>& client, std::string& token, int status) {
    // The connection is dropped whatever the status, so Run has to build a new client before its
    // next request.
    client.reset();
    if (status == 401) {
        token.clear();
    }
    if (status == 0) {
        // With no answer the server may be down or restarting; the short pause keeps the saver
        // from spinning on failed connections.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

// Gives 0 to count - 1, so count must not be 0. For a month, Draw(random, 12) gives 0 to 11 and
// the caller adds 1.
int Draw(std::mt19937& random, unsigned count) {
    return static_cast<int>(random() % count);
}

int PostsInFlight() {
    return g_postsInFlight;
}

// With WorkingOf this runs through all six pairs of kind and mark every six numbers. Number 7
// gives 'D' (7 % 3 = 1) and 'S' (7 / 3 = 2, even); number 10 gives 'D' and 'N' (10 / 3 = 3, odd).
char KindOf(int seq) {
    return "HDF"[seq % 3];
}

char WorkingOf(int seq) {
    return (seq / 3) % 2 == 0 ? 'S' : 'N';
}

int MonthSaver::NextSeq() {
    return g_nextSeq++;
}

MonthSaver::MonthSaver(int port, std::string user, int empr, int tipc, unsigned seed)
    : m_port(port), m_user(std::move(user)), m_empr(empr), m_tipc(tipc), m_seed(seed) {}

// Each round logs in if needed, reads a random month of 2024 and posts up to three changes to its
// days. The deadline and the stop flag are looked at only between rounds, so a round already begun
// runs to its end.
void MonthSaver::Run(Clock::time_point deadline, const std::atomic<bool>& stop) {
    std::mt19937 random(m_seed);
    std::string token;
    std::unique_ptr<Client> client;
    while (Clock::now() < deadline && !stop) {
        if (!client) {
            client = std::make_unique<Client>(m_port, 10);
        }
        if (token.empty()) {
            token = client->Login(m_user);
            if (token.empty()) {
                client.reset();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
        }
        const QDate first(2024, 1 + Draw(random, 12), 1);
        const HttpReply month = client->Post(
            "/v1/providers/DtssPGnCalenMes/records",
            {{"params",
              {Param("PSM_COD_EMPR", "smallint", m_empr), Param("PST_INI_TIPC", "string", "BI"),
               Param("PSM_COD_TIPC", "smallint", m_tipc),
               Param("PDT_FEC_INIC", "date", DayText(first)),
               Param("PDT_FEC_FINA", "date", DayText(first.addMonths(1).addDays(-1)))}}},
            token);
        if (month.status != 200) {
            m_figures.serverErrors += month.status >= 500;
            Reconnect(client, token, month.status);
            continue;
        }
        std::set<std::string> stored;
        for (const json& row : month.body["rows"]) {
            // The day is taken by position, as the row's fourth value, and must have DayText's
            // form for the lookup below to match.
            stored.insert(row[3].get<std::string>());
        }
        for (int change = 0; change < 3; ++change) {
            const std::string day =
                DayText(first.addDays(Draw(random, static_cast<unsigned>(first.daysInMonth()))));
            Post post;
            post.seq = g_nextSeq++;
            json row = CalenRow(m_empr, m_tipc, "BI", day, std::string(1, KindOf(post.seq)),
                                std::string(1, WorkingOf(post.seq)), m_user);
            row["CAS_CONT"] = post.seq;
            // Decides between update and insert from the month as read, plus the days this round
            // has stored since.
            const bool exists = stored.count(day) > 0;
            json body = exists ? json{{"op", "update"},
                                      {"key", CalenKey(m_empr, m_tipc, "BI", day)},
                                      {"values", row}}
                               : json{{"op", "insert"}, {"values", row}};
            // Taken once, before the first attempt: a retry after a 409 keeps the same number and
            // start, so sent to ended covers both attempts.
            post.sent = Clock::now();
            HttpReply reply = PostChange(*client, body, token);
            if (reply.status == 409 && !exists) {
                // Another client stored the day since the month was read: the later post wins.
                ++m_figures.conflicts;
                body = {{"op", "update"},
                        {"key", CalenKey(m_empr, m_tipc, "BI", day)},
                        {"values", row}};
                reply = PostChange(*client, body, token);
            }
            post.ended = Clock::now();
            post.status = reply.status;
            if (reply.status == 200) {
                post.ok = true;
                ++m_figures.acked;
                // The same day may be drawn again in this round and must then go as an update.
                stored.insert(day);
            } else if (reply.status == 0) {
                // Without an answer the change may or may not have been stored, so it counts
                // neither as acknowledged nor as refused.
                ++m_figures.unknown;
            } else if (reply.status >= 500) {
                ++m_figures.serverErrors;
            } else {
                ++m_figures.refused;
            }
            // Failed posts are recorded too, since Verify needs their status to judge a row that
            // carries their number.
            m_journal[day].push_back(post);
            if (reply.status != 200) {
                Reconnect(client, token, reply.status);
                // Leaves the rest of the month, as the client is gone and the set of stored days
                // may be out of date; the next round reads again.
                break;
            }
        }
    }
}

// Judges each day that has an acknowledged post by the one row stored for it. A lost or phantom
// day is counted once and left there, while a row can be both stale and torn.
CheckFigures Verify(const std::string& dsn, const std::vector<const MonthSaver*>& savers) {
    server::Database db(server::ParseDsn(dsn), true);
    CheckFigures figures;
    QSqlQuery dup = db.Prepare("select count(*) from (select cod_empr, ini_tipc, cod_tipc, "
                               "fec_cale from gn_calen group by cod_empr, ini_tipc, cod_tipc, "
                               "fec_cale having count(*) > 1) d");
    server::Database::Exec(dup);
    // Counts the keys held by more than one row; -1, when the query gives no row, also fails the
    // expectation of 0.
    figures.duplicates = dup.next() ? dup.value(0).toLongLong() : -1;

    // Posts of every saver of one type, merged by day: clients may share a type.
    std::map<std::tuple<int, int, std::string>, std::vector<Post>> byDay;
    for (const MonthSaver* saver : savers) {
        for (const auto& [day, posts] : saver->Journal()) {
            for (const Post& post : posts) {
                // A post that names its own type is filed under it, and one with 0 under its
                // saver's type.
                byDay[{saver->Empr(), post.tipc ? post.tipc : saver->Tipc(), day}].push_back(post);
            }
        }
    }
    for (const auto& [key, posts] : byDay) {
        const auto& [empr, tipc, day] = key;
        const Post* last = nullptr; // the acknowledged post acknowledged last
        for (const Post& post : posts) {
            if (post.ok && (!last || post.ended > last->ended)) {
                last = &post;
            }
        }
        if (!last) {
            // No post of this day was acknowledged, so no row is promised.
            continue;
        }
        ++figures.days;
        QSqlQuery query = db.Prepare("select CAS_CONT, tip_dias, ind_labo from gn_calen where "
                                     "cod_empr = ? and ini_tipc = 'BI' and cod_tipc = ? and "
                                     "fec_cale = ?");
        query.addBindValue(empr);
        query.addBindValue(tipc);
        query.addBindValue(
            db.BindDate(QDate::fromString(QString::fromStdString(day), "yyyy-MM-dd")));
        server::Database::Exec(query);
        if (!query.next()) {
            ++figures.lost;
            continue;
        }
        const int seq = query.value(0).toInt();
        // The post whose number the row carries, whichever saver sent it. An unanswered post is
        // accepted here, because the server may have stored it before the connection broke.
        const Post* held = nullptr;
        for (const Post& post : posts) {
            if (post.seq == seq) {
                held = &post;
            }
        }
        // A refused post must have left nothing behind.
        if (!held || (held->status != 200 && held->status != 0)) {
            ++figures.phantom;
            continue;
        }
        // The stored post is acceptable unless it had ended before the last acknowledged post
        // was even sent.
        if (held->ended < last->sent) {
            // If the stored post ended at second 5 and the last acknowledged one was sent at
            // second 8, the later change was overwritten or dropped. Had the stored one ended at
            // second 9, the two overlapped and either could rightly be the last.
            ++figures.stale;
        }
        // Both marks are computed again from the stored number; a difference means the row mixes
        // values of more than one post.
        if (query.value(1).toString().trimmed() != QString(QChar(KindOf(seq))) ||
            query.value(2).toString().trimmed() != QString(QChar(WorkingOf(seq)))) {
            ++figures.torn;
        }
    }
    return figures;
}

SaverFigures Total(const std::vector<std::unique_ptr<MonthSaver>>& savers) {
    SaverFigures total;
    for (const auto& saver : savers) {
        total.acked += saver->Figures().acked;
        total.unknown += saver->Figures().unknown;
        total.serverErrors += saver->Figures().serverErrors;
        total.refused += saver->Figures().refused;
        total.conflicts += saver->Figures().conflicts;
    }
    return total;
}

// The pointers are borrowed, so the savers must outlive the returned list.
std::vector<const MonthSaver*> Views(const std::vector<std::unique_ptr<MonthSaver>>& savers) {
    std::vector<const MonthSaver*> views;
    for (const auto& saver : savers) {
        views.push_back(saver.get());
    }
    return views;
}

SaverThreads::SaverThreads(std::vector<std::unique_ptr<MonthSaver>>& savers,
                           Clock::time_point deadline) {
    for (auto& saver : savers) {
        // The thread keeps a plain pointer to the saver and to this object's stop flag, so the
        // savers must stay alive until the threads are joined.
        MonthSaver* one = saver.get();
        m_threads.emplace_back([this, one, deadline] { one->Run(deadline, m_stop); });
    }
}

SaverThreads::~SaverThreads() {
    // Destroying a thread that is still joinable would end the process, so leaving a test early
    // must join them too.
    Stop();
}

void SaverThreads::Wait() {
    for (std::thread& thread : m_threads) {
        // Makes a second call harmless, as when the destructor follows an explicit Wait or Stop.
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void SaverThreads::Stop() {
    m_stop = true;
    Wait();
}

void ExpectEveryAcknowledgedPostKept(const SaverFigures& total, const CheckFigures& check) {
    // Without a single acknowledged post the checks below would pass having proved nothing.
    EXPECT_GT(total.acked, 0);
    EXPECT_EQ(check.lost, 0);
    EXPECT_EQ(check.stale, 0);
    EXPECT_EQ(check.phantom, 0);
    EXPECT_EQ(check.torn, 0);
    EXPECT_EQ(check.duplicates, 0);
}

// Stores types 1 to count for company 1 under the initials BI and gives back the token used.
// ADD_FAILURE does not end the calling test, so the caller must check for an empty token; types
// stored before a refusal stay.
std::string StoreTypes(int port, int count, const std::string& name) {
    Client setup(port);
    const std::string token = setup.Login("USU1");
    if (token.empty()) {
        ADD_FAILURE() << "USU1 could not log in to store the types";
        return {};
    }
    for (int tipc = 1; tipc <= count; ++tipc) {
        const HttpReply reply =
            setup.Post("/v1/providers/DtsPGnTipca/apply",
                       {{"op", "insert"}, {"values", TipcaRow(1, tipc, "BI", name)}}, token);
        if (reply.status != 200) {
            ADD_FAILURE() << "type " << tipc << " was refused: " << reply.raw;
            return {};
        }
    }
    return token;
}

} // namespace qgn::reliability
