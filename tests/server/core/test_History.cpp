// The change history of days and calendar types: every write path leaves exactly its one row,
// with the session's user and address; refused and rolled-back writes leave none; the history
// call reads it per company, newest first, a page at a time; and replaying it from empty after
// many concurrent savers gives back the final table. On SQLite and PostgreSQL alike.
#include "ServerTestSupport.h"
#include "server/core/Admin.h"
#include "server/core/resources/History.h"
#include "server/core/storage/Database.h"
#include "server/core/storage/Dsn.h"
#include "server/core/storage/Schema.h"
#include "server/core/storage/writes/HistoryRows.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QSqlRecord>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

using namespace qgn::server;
using namespace qv::testing;

namespace {

json TypeRow(int tipc, const std::string& name, int empr = 1) {
    return {{"cod_empr", empr},    {"cod_tipc", tipc},    {"ini_tipc", "BI"}, {"nom_tipc", name},
            {"act_usua", nullptr}, {"act_hora", nullptr}, {"act_esta", "A"}};
}

json DayRow(int tipc, const std::string& day, const std::string& tipDias,
            const std::string& indLabo, int empr = 1) {
    return {{"cod_empr", empr},    {"cod_tipc", tipc},
            {"ini_tipc", "BI"},    {"fec_cale", day},
            {"tip_dias", tipDias}, {"ind_labo", indLabo},
            {"act_usua", "USU1"},  {"act_hora", "2024-02-01T10:00:00"},
            {"act_esta", "A"},     {"CAS_CONT", nullptr}};
}

json TypeKey(int tipc, int empr = 1) {
    return {{"cod_empr", empr}, {"cod_tipc", tipc}, {"ini_tipc", "BI"}};
}

json DayKey(int tipc, const std::string& day, int empr = 1) {
    return {{"cod_empr", empr}, {"cod_tipc", tipc}, {"ini_tipc", "BI"}, {"fec_cale", day}};
}

json Apply(const char* op, const json& key, const json& values) {
    json body = {{"op", op}};
    if (!key.is_null()) {
        body["key"] = key;
    }
    if (!values.is_null()) {
        body["values"] = values;
    }
    return body;
}

const char* kTypes = "/v1/providers/DtsPGnTipca/apply";
const char* kDays = "/v1/providers/DtsPGnCalen/apply";
const char* kBorrarCal =
    "delete from gn_calen where cod_empr = :CODEMPR and ini_tipc = :INITIPC and cod_tipc = "
    ":CODTIPC";

class History : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        m_token = Login(*m_app, "USU1");
    }

    Reply Post(const char* path, const json& body, const std::string& peer = "10.1.2.3") {
        return Call(*m_app, "POST", path, body, m_token, peer);
    }

    void Ok(const char* path, const json& body) {
        const Reply reply = Post(path, body);
        ASSERT_EQ(reply.status, 200) << reply.body.dump();
    }

    // Every change of the type, oldest first, read page by page through the history call.
    json AllChanges(int tipc, int empr = 1, const std::string& token = {}) {
        json all = json::array();
        json before = nullptr;
        do {
            json body = {{"cod_empr", empr}, {"ini_tipc", "BI"}, {"cod_tipc", tipc}, {"limit", 7}};
            if (!before.is_null()) {
                body["before"] = before;
            }
            const Reply page =
                Call(*m_app, "POST", "/v1/history", body, token.empty() ? m_token : token);
            EXPECT_EQ(page.status, 200) << page.body.dump();
            if (page.status != 200) {
                return all;
            }
            for (const json& change : page.body["changes"]) {
                all.insert(all.begin(), change);
            }
            before = page.body["next"];
        } while (!before.is_null());
        return all;
    }

    // Rows of every history entry straight from the table, whatever type they belong to.
    int HistoryRows() {
        Database db(ParseDsn(m_db->Dsn()), true);
        QSqlQuery count = db.Prepare("select count(*) from qgn_history");
        Database::Exec(count);
        count.next();
        return count.value(0).toInt();
    }

    // Every history row as the table holds it, each column as text, in the order of the ids.
    std::vector<std::vector<QString>> StoredHistory() {
        Database db(ParseDsn(m_db->Dsn()), true);
        QSqlQuery query = db.Prepare(
            "select id, cod_empr, ini_tipc, cod_tipc, fec_cale, operation, old_tip_dias, "
            "old_ind_labo, new_tip_dias, new_ind_labo, old_nom_tipc, new_nom_tipc, user_code, "
            "changed_at, client from qgn_history order by id");
        Database::Exec(query);
        std::vector<std::vector<QString>> rows;
        while (query.next()) {
            std::vector<QString> row;
            for (int i = 0; i < 15; ++i) {
                row.push_back(query.value(i).isNull() ? QStringLiteral("<null>")
                                                      : query.value(i).toString());
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

    // Checks that the rows recorded since the first seen are rows, made by USU1 from the
    // address Post sends, and moves seen past them.
    void ExpectNewRows(const std::vector<struct Expected>& rows, std::size_t& seen);

    std::string m_token;
};

// What one change must leave: table, day ("" for a type), operation, before and after.
struct Expected {
    std::string table;
    std::string day;
    std::string operation;
    json before;
    json after;
};

void History::ExpectNewRows(const std::vector<Expected>& rows, std::size_t& seen) {
    const json all = AllChanges(1);
    ASSERT_EQ(all.size(), seen + rows.size()) << all.dump(1);
    // Rows of one change come in the order the change made them, but the days of one delete in
    // no particular order: compare them as a set.
    std::vector<std::tuple<std::string, std::string, std::string, json, json>> want, got;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Expected& row = rows[i];
        const json& change = all[seen + i];
        want.emplace_back(row.table, row.day, row.operation, row.before, row.after);
        got.emplace_back(change["table"], change.value("fec_cale", ""), change["operation"],
                         change["before"], change["after"]);
        EXPECT_EQ(change["user"], "USU1");
        EXPECT_EQ(change["client"], "10.1.2.3");
        EXPECT_EQ(change["at"].get<std::string>().size(), 19u);
    }
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    seen = all.size();
}

json Days(const char* tipDias, const char* indLabo) {
    return {{"tip_dias", tipDias}, {"ind_labo", indLabo}};
}

json Name(const char* name) {
    return {{"nom_tipc", name}};
}

TEST_P(History, EveryWritePathLeavesItsRowsAndNothingMore) {
    struct Step {
        const char* what;
        const char* path;
        json body;
        std::vector<Expected> rows;
    };
    const std::vector<Step> steps = {
        {"type insert",
         kTypes,
         Apply("insert", nullptr, TypeRow(1, "GENERAL")),
         {{"gn_tipca", "", "insert", nullptr, Name("GENERAL")}}},
        {"type rename",
         kTypes,
         Apply("update", TypeKey(1), TypeRow(1, "OFICINA")),
         {{"gn_tipca", "", "update", Name("GENERAL"), Name("OFICINA")}}},
        {"day insert",
         kDays,
         Apply("insert", nullptr, DayRow(1, "2024-03-01", "H", "S")),
         {{"gn_calen", "2024-03-01", "insert", nullptr, Days("H", "S")}}},
        {"day update",
         kDays,
         Apply("update", DayKey(1, "2024-03-01"), DayRow(1, "2024-03-01", "F", "N")),
         {{"gn_calen", "2024-03-01", "update", Days("H", "S"), Days("F", "N")}}},
        {"second day",
         kDays,
         Apply("insert", nullptr, DayRow(1, "2024-03-02", "D", "N")),
         {{"gn_calen", "2024-03-02", "insert", nullptr, Days("D", "N")}}},
        {"day delete",
         kDays,
         Apply("delete", DayKey(1, "2024-03-02"), nullptr),
         {{"gn_calen", "2024-03-02", "delete", Days("D", "N"), nullptr}}},
        {"days again",
         kDays,
         Apply("insert", nullptr, DayRow(1, "2024-03-03", "H", "S")),
         {{"gn_calen", "2024-03-03", "insert", nullptr, Days("H", "S")}}},
        {"EjecutarSQL deletes the type's days",
         "/v1/methods/EjecutarSQL",
         {{"args", {kBorrarCal, 1, "BI", 1}}},
         {{"gn_calen", "2024-03-01", "delete", Days("F", "N"), nullptr},
          {"gn_calen", "2024-03-03", "delete", Days("H", "S"), nullptr}}},
        {"a day before the type goes",
         kDays,
         Apply("insert", nullptr, DayRow(1, "2024-04-01", "F", "S")),
         {{"gn_calen", "2024-04-01", "insert", nullptr, Days("F", "S")}}},
        {"type delete takes its days",
         kTypes,
         Apply("delete", TypeKey(1), nullptr),
         {{"gn_tipca", "", "delete", Name("OFICINA"), nullptr},
          {"gn_calen", "2024-04-01", "delete", Days("F", "S"), nullptr}}},
    };
    std::size_t seen = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Ok(step.path, step.body);
        ExpectNewRows(step.rows, seen);
    }
    EXPECT_EQ(HistoryRows(), static_cast<int>(seen));
}

// An update records the row as it leaves it, whichever of its columns the update sets: those
// it leaves alone keep what the row held, and one that gives the row another key is the delete
// of the old key and the insert of the new.
TEST_P(History, AnUpdateRecordsTheRowAsItLeavesItWhateverColumnsItSets) {
    Ok(kTypes, Apply("insert", nullptr, TypeRow(1, "GENERAL")));
    Ok(kDays, Apply("insert", nullptr, DayRow(1, "2024-03-01", "H", "S")));
    std::size_t seen = AllChanges(1).size();
    struct Step {
        const char* what;
        const char* path;
        json key;
        json values;
        std::vector<Expected> rows;
    };
    const std::vector<Step> steps = {
        {"working flag alone",
         kDays,
         DayKey(1, "2024-03-01"),
         {{"ind_labo", "N"}},
         {{"gn_calen", "2024-03-01", "update", Days("H", "S"), Days("H", "N")}}},
        {"kind alone",
         kDays,
         DayKey(1, "2024-03-01"),
         {{"tip_dias", "F"}},
         {{"gn_calen", "2024-03-01", "update", Days("H", "N"), Days("F", "N")}}},
        {"neither",
         kDays,
         DayKey(1, "2024-03-01"),
         {{"act_esta", "B"}},
         {{"gn_calen", "2024-03-01", "update", Days("F", "N"), Days("F", "N")}}},
        {"the key given its own value",
         kDays,
         DayKey(1, "2024-03-01"),
         {{"fec_cale", "2024-03-01"}, {"cod_tipc", 1}, {"ind_labo", "S"}},
         {{"gn_calen", "2024-03-01", "update", Days("F", "N"), Days("F", "S")}}},
        {"moved to another day",
         kDays,
         DayKey(1, "2024-03-01"),
         {{"fec_cale", "2024-03-05"}, {"tip_dias", "D"}},
         {{"gn_calen", "2024-03-01", "delete", Days("F", "S"), nullptr},
          {"gn_calen", "2024-03-05", "insert", nullptr, Days("D", "S")}}},
        {"type name emptied",
         kTypes,
         TypeKey(1),
         {{"nom_tipc", nullptr}},
         {{"gn_tipca", "", "update", Name("GENERAL"), {{"nom_tipc", nullptr}}}}},
        {"type stamp alone",
         kTypes,
         TypeKey(1),
         {{"act_esta", "B"}},
         {{"gn_tipca", "", "update", {{"nom_tipc", nullptr}}, {{"nom_tipc", nullptr}}}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Ok(step.path, Apply("update", step.key, step.values));
        ExpectNewRows(step.rows, seen);
    }
    EXPECT_EQ(HistoryRows(), static_cast<int>(seen));
}

TEST_P(History, RefusedAndFailedWritesLeaveNoRow) {
    Ok(kTypes, Apply("insert", nullptr, TypeRow(1, "GENERAL")));
    Ok(kDays, Apply("insert", nullptr, DayRow(1, "2024-03-01", "H", "S")));
    const int before = HistoryRows();
    const std::string audit = Login(*m_app, "AUDI");
    const std::string other = Login(*m_app, "USU2");
    json forged = DayRow(1, "2024-03-02", "H", "S");
    forged["act_usua"] = "USU2";
    struct Case {
        const char* what;
        std::string token;
        const char* path;
        json body;
        int status;
    };
    const std::vector<Case> cases = {
        {"audit user", audit, kDays, Apply("insert", nullptr, DayRow(1, "2024-03-05", "H", "S")),
         403},
        {"company not granted", other, kTypes, Apply("insert", nullptr, TypeRow(9, "X", 1)), 403},
        {"client names another user", m_token, kDays, Apply("insert", nullptr, forged), 403},
        {"key taken", m_token, kDays, Apply("insert", nullptr, DayRow(1, "2024-03-01", "F", "N")),
         409},
        {"day of no type", m_token, kDays,
         Apply("insert", nullptr, DayRow(7, "2024-03-01", "H", "S")), 404},
        {"update of no day", m_token, kDays,
         Apply("update", DayKey(1, "2024-03-09"), DayRow(1, "2024-03-09", "F", "N")), 404},
        {"delete of no type", m_token, kTypes, Apply("delete", TypeKey(5), nullptr), 404},
        {"value out of its codes", m_token, kDays,
         Apply("update", DayKey(1, "2024-03-01"), DayRow(1, "2024-03-01", "X", "N")), 422},
        {"EjecutarSQL on the history",
         m_token,
         "/v1/methods/EjecutarSQL",
         {{"args", {"delete from qgn_history"}}},
         403},
        {"EjecutarSQL by an auditor",
         audit,
         "/v1/methods/EjecutarSQL",
         {{"args", {kBorrarCal, 1, "BI", 1}}},
         403},
    };
    for (const Case& c : cases) {
        const Reply reply = Call(*m_app, "POST", c.path, c.body, c.token);
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body.dump();
        EXPECT_EQ(HistoryRows(), before) << c.what;
    }
}

// A change whose later statement fails is rolled back with the history row it had written:
// triggers make every delete and update of a day fail, after the history of a day's own update
// or delete and of a type whose days go has been written.
TEST_P(History, RolledBackChangeTakesItsRowWithIt) {
    Ok(kTypes, Apply("insert", nullptr, TypeRow(1, "GENERAL")));
    Ok(kDays, Apply("insert", nullptr, DayRow(1, "2024-03-01", "H", "S")));
    const int before = HistoryRows();
    {
        Database db(ParseDsn(m_db->Dsn()), true);
        if (GetParam() == Engine::Sqlite) {
            for (const char* event : {"delete", "update"}) {
                db.ExecDirect(QString("create trigger keep_days_%1 before %1 on gn_calen begin "
                                      "select raise(abort, 'kept'); end")
                                  .arg(event));
            }
        } else {
            db.ExecDirect("create function keep_days() returns trigger language plpgsql as "
                          "$$ begin raise exception 'kept'; end $$");
            for (const char* event : {"delete", "update"}) {
                db.ExecDirect(QString("create trigger keep_days_%1 before %1 on gn_calen for "
                                      "each row execute function keep_days()")
                                  .arg(event));
            }
        }
    }
    EXPECT_EQ(Post(kTypes, Apply("delete", TypeKey(1), nullptr)).status, 500);
    EXPECT_EQ(Post(kDays, Apply("delete", DayKey(1, "2024-03-01"), nullptr)).status, 500);
    EXPECT_EQ(Post(kDays, Apply("update", DayKey(1, "2024-03-01"), {{"tip_dias", "F"}})).status,
              500);
    EXPECT_EQ(Post("/v1/methods/EjecutarSQL", {{"args", {kBorrarCal, 1, "BI", 1}}})
                  .body.value("result", -1),
              0);
    EXPECT_EQ(HistoryRows(), before);
    EXPECT_EQ(AllChanges(1).size(), 2u);
}

TEST_P(History, TheStampsUserIsTheSessionsWhateverTheClientSends) {
    Ok(kTypes, Apply("insert", nullptr, TypeRow(1, "GENERAL")));
    json lower = DayRow(1, "2024-03-01", "H", "S");
    lower["act_usua"] = "usu1";
    Ok(kDays, Apply("insert", nullptr, lower));
    json unstamped = TypeRow(1, "OFICINA");
    unstamped.erase("act_usua");
    Ok(kTypes, Apply("update", TypeKey(1), unstamped));
    for (const json& change : AllChanges(1)) {
        EXPECT_EQ(change["user"], "USU1") << change.dump();
    }
}

TEST_P(History, ReadByDayRangeAndUserNewestFirstPerCompany) {
    Ok(kTypes, Apply("insert", nullptr, TypeRow(1, "GENERAL")));
    for (const char* day : {"2024-03-01", "2024-03-02", "2024-03-03", "2024-04-01"}) {
        Ok(kDays, Apply("insert", nullptr, DayRow(1, day, "H", "S")));
    }
    Ok(kDays, Apply("update", DayKey(1, "2024-03-02"), DayRow(1, "2024-03-02", "F", "N")));
    // The same type key in company 3 (also USU1's) stays apart.
    Ok(kTypes, Apply("insert", nullptr, TypeRow(1, "TERCERA", 3)));
    Ok(kDays, Apply("insert", nullptr, DayRow(1, "2024-03-02", "D", "N", 3)));

    const std::string audit = Login(*m_app, "AUDI");
    const std::string other = Login(*m_app, "USU2");
    const auto ask = [&](const std::string& token, json body) {
        body.update({{"cod_empr", 1}, {"ini_tipc", "BI"}, {"cod_tipc", 1}}, true);
        return Call(*m_app, "POST", "/v1/history", body, token);
    };
    const auto operations = [](const Reply& reply) {
        std::vector<std::string> list;
        for (const json& change : reply.body["changes"]) {
            list.push_back(change["operation"].get<std::string>() + " " +
                           change.value("fec_cale", "tipo"));
        }
        return list;
    };
    using List = std::vector<std::string>;
    Reply day = ask(m_token, {{"date", "2024-03-02"}});
    ASSERT_EQ(day.status, 200) << day.body.dump();
    EXPECT_EQ(operations(day), (List{"update 2024-03-02", "insert 2024-03-02"}));
    EXPECT_EQ(day.body["changes"][0]["before"], Days("H", "S"));
    EXPECT_EQ(day.body["changes"][0]["after"], Days("F", "N"));

    EXPECT_EQ(
        operations(ask(audit, {{"from", "2024-03-01"}, {"to", "2024-03-31"}})),
        (List{"update 2024-03-02", "insert 2024-03-03", "insert 2024-03-02", "insert 2024-03-01"}));
    EXPECT_EQ(operations(ask(audit, {{"user", "audi"}})), List{});
    EXPECT_EQ(ask(audit, {{"user", "usu1"}}).body["changes"].size(), 6u);

    const Reply first = ask(m_token, {{"limit", 4}});
    EXPECT_EQ(operations(first), (List{"update 2024-03-02", "insert 2024-04-01",
                                       "insert 2024-03-03", "insert 2024-03-02"}));
    const Reply second = ask(m_token, {{"limit", 4}, {"before", first.body["next"]}});
    EXPECT_EQ(operations(second), (List{"insert 2024-03-01", "insert tipo"}));
    EXPECT_TRUE(second.body["next"].is_null());

    struct Refusal {
        const char* what;
        std::string token;
        json body;
        int status;
    };
    const std::vector<Refusal> refusals = {
        {"company of another user", other, json::object(), 403},
        {"no session", "", json::object(), 401},
        {"date and range",
         m_token,
         {{"date", "2024-03-01"}, {"from", "2024-03-01"}, {"to", "2024-03-02"}},
         400},
        {"range without its end", m_token, {{"from", "2024-03-01"}}, 400},
        {"range backwards", m_token, {{"from", "2024-03-02"}, {"to", "2024-03-01"}}, 422},
        {"page too big", m_token, {{"limit", 501}}, 422},
        {"not a date", m_token, {{"date", "marzo"}}, 422},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(ask(r.token, r.body).status, r.status) << r.what;
    }
    // Company 3's history holds its own two changes only.
    EXPECT_EQ(AllChanges(1, 3).size(), 2u);
}

// 16 savers edit the same month of one type at once, each a random mix of inserts, updates and
// deletes, many of them refused as the days change under them. Replaying the history from an
// empty table must give exactly the table they left: a change that escaped the history, or a
// history row out of the order its changes were made in, shows as a difference.
TEST_P(History, ReplayAfterSixteenConcurrentSaversGivesTheFinalTable) {
    Ok(kTypes, Apply("insert", nullptr, TypeRow(1, "GENERAL")));
    constexpr int kSavers = 16;
    constexpr int kChangesEach = 40;
    constexpr int kDaysUsed = 10;
    const std::vector<std::string> kinds = {"H", "D", "F"};
    std::vector<std::thread> savers;
    std::atomic<int> accepted{0};
    for (int s = 0; s < kSavers; ++s) {
        savers.emplace_back([&, s] {
            std::mt19937 random(static_cast<unsigned>(1000 + s));
            for (int i = 0; i < kChangesEach; ++i) {
                const std::string day = QDate(2024, 3, 1 + static_cast<int>(random() % kDaysUsed))
                                            .toString(Qt::ISODate)
                                            .toStdString();
                const std::string tip = kinds[random() % kinds.size()];
                const std::string labo = random() % 2 ? "S" : "N";
                const int what = static_cast<int>(random() % 3);
                json body = what == 0   ? Apply("insert", nullptr, DayRow(1, day, tip, labo))
                            : what == 1 ? Apply("update", DayKey(1, day), DayRow(1, day, tip, labo))
                                        : Apply("delete", DayKey(1, day), nullptr);
                if (Post(kDays, body).status == 200) {
                    ++accepted;
                }
            }
        });
    }
    for (std::thread& saver : savers) {
        saver.join();
    }
    ASSERT_GT(accepted.load(), kSavers);

    std::map<std::string, std::pair<std::string, std::string>> replayed;
    const json changes = AllChanges(1);
    for (const json& change : changes) {
        if (change["table"] != "gn_calen") {
            continue;
        }
        const std::string day = change["fec_cale"];
        const std::string op = change["operation"];
        if (op == "delete") {
            ASSERT_EQ(replayed.erase(day), 1u) << "delete of a day the history never had";
            continue;
        }
        ASSERT_EQ(op == "insert", replayed.count(day) == 0) << op << " " << day;
        replayed[day] = {change["after"]["tip_dias"], change["after"]["ind_labo"]};
    }
    EXPECT_EQ(static_cast<int>(changes.size()), accepted.load() + 1);

    const auto param = [](const char* name, const char* type, const json& value) {
        return json{{"name", name}, {"type", type}, {"value", value}};
    };
    const Reply table = Post(
        "/v1/providers/DtsPGnCalen/records",
        {{"params", json::array({param("CODEMPR", "smallint", 1), param("INITIPC", "string", "BI"),
                                 param("CODTIPC", "smallint", 1)})}});
    ASSERT_EQ(table.status, 200) << table.body.dump();
    std::map<std::string, std::pair<std::string, std::string>> stored;
    for (const json& row : table.body["rows"]) {
        // Columns in the table's order: fec_cale 3, tip_dias 4, ind_labo 5.
        stored[row[3].get<std::string>().substr(0, 10)] = {row[4], row[5]};
    }
    EXPECT_EQ(replayed, stored);
}

// The changes of a bulk write, many to a statement, as the paths that write many days at once
// record them: inserts, updates and deletes mixed, nulls among the values, a day given as a
// date as well as bound, several types in turn, types whose names need escaping, a change that
// moves a day to another date, and more rows than one statement takes.
std::vector<std::pair<std::optional<history::Row>, std::optional<history::Row>>>
BulkChanges(Database& db) {
    const auto day = [&](int tipc, int n, const QVariant& tip, const QVariant& labo, bool asDate) {
        const QDate date = QDate(2023, 1, 1).addDays(n);
        return history::Row{
            {"cod_empr", 1},    {"ini_tipc", "BI"},
            {"cod_tipc", tipc}, {"fec_cale", asDate ? QVariant(date) : db.BindDate(date)},
            {"tip_dias", tip},  {"ind_labo", labo}};
    };
    const auto type = [](int tipc, const QVariant& name) {
        return history::Row{
            {"cod_empr", 1}, {"ini_tipc", "BI"}, {"cod_tipc", tipc}, {"nom_tipc", name}};
    };
    const QVariant null{QMetaType(QMetaType::QString)};
    std::vector<std::pair<std::optional<history::Row>, std::optional<history::Row>>> changes;
    for (int n = 0; n < 1203; ++n) {
        const int tipc = n < 700 ? 1 : 2;
        const bool asDate = n % 3 == 0;
        switch (n < 520 ? 0 : n % 4) {
        case 0:
            changes.emplace_back(std::nullopt, day(tipc, n, "H", "S", asDate));
            break;
        case 1:
            changes.emplace_back(day(tipc, n, "H", null, asDate), day(tipc, n, "F", "N", asDate));
            break;
        case 2:
            changes.emplace_back(day(tipc, n, "D", "N", asDate), std::nullopt);
            break;
        default:
            // Codes that are not one letter (an empty text is not a null) go as lists, between
            // the compact rows of the other days.
            changes.emplace_back(n % 8 == 3
                                     ? day(tipc, n, null, QString(), asDate)
                                     : day(tipc, n, QString(""), QString::fromUtf8("ñ"), asDate),
                                 day(tipc, n, "D", "S", asDate));
        }
    }
    changes.emplace_back(day(2, 5000, "F", "N", false), day(2, 5001, "F", "N", true));
    changes.emplace_back(std::nullopt, type(3, QString::fromUtf8("Año \"nuevo\" \\ 1\tñ")));
    changes.emplace_back(type(3, QString::fromUtf8("Año \"nuevo\" \\ 1\tñ")), type(3, null));
    changes.emplace_back(std::nullopt, day(3, 7, "F", "S", false));
    changes.emplace_back(type(3, null), std::nullopt);
    return changes;
}

const catalog::TableDef& TableOf(const history::Row* before, const history::Row* after) {
    return (after ? *after : *before).count("nom_tipc") ? catalog::GnTipca() : catalog::GnCalen();
}

// A bulk write's rows must be what the changes one at a time store, column by column and, on
// SQLite, in the same storage class, so that the history reads and replays alike whichever path
// wrote it.
TEST_P(History, ABulkWriteStoresWhatChangesOneAtATimeStore) {
    m_app.reset();
    Database db(ParseDsn(m_db->Dsn()), true);
    sessions::Session session;
    session.user = "USU1";
    session.client = "10.9.8.7";
    const auto changes = BulkChanges(db);
    const auto stored = [&] {
        QString sql = "select cod_empr, ini_tipc, cod_tipc, fec_cale, operation, old_tip_dias, "
                      "old_ind_labo, new_tip_dias, new_ind_labo, old_nom_tipc, new_nom_tipc, "
                      "user_code, client, origin, origin_ref";
        if (GetParam() == Engine::Sqlite) {
            for (const char* column :
                 {"cod_empr", "ini_tipc", "cod_tipc", "fec_cale", "operation", "old_tip_dias",
                  "old_ind_labo", "new_tip_dias", "new_ind_labo", "old_nom_tipc", "new_nom_tipc",
                  "user_code", "changed_at", "client", "origin", "origin_ref"}) {
                sql += QString(", typeof(%1)").arg(column);
            }
        }
        QSqlQuery query = db.Prepare(sql + " from qgn_history order by id");
        Database::Exec(query);
        std::vector<std::vector<QString>> rows;
        while (query.next()) {
            std::vector<QString> row;
            for (int i = 0; i < query.record().count(); ++i) {
                row.push_back(query.value(i).isNull() ? QStringLiteral("<null>")
                                                      : query.value(i).toString());
            }
            rows.push_back(std::move(row));
        }
        db.ExecDirect("delete from qgn_history");
        return rows;
    };
    const auto record = [](const auto& change) {
        return std::pair(change.first ? &*change.first : nullptr,
                         change.second ? &*change.second : nullptr);
    };
    const history::Origin origin{history::OriginKind::Import, QString::fromUtf8("días «2023».csv")};
    {
        Transaction tx(db);
        history::Batch batch(db, session, origin);
        for (const auto& change : changes) {
            const auto [before, after] = record(change);
            history::RecordChange(batch, TableOf(before, after), before, after);
        }
        batch.Flush();
        tx.Commit();
    }
    const auto bulk = stored();
    {
        Transaction tx(db);
        for (const auto& change : changes) {
            const auto [before, after] = record(change);
            history::RecordChange(db, session, origin, TableOf(before, after), before, after);
        }
        tx.Commit();
    }
    const auto single = stored();
    // The move of a day is a delete and an insert.
    ASSERT_EQ(bulk.size(), changes.size() + 1);
    ASSERT_EQ(single.size(), bulk.size());
    for (std::size_t i = 0; i < bulk.size(); ++i) {
        ASSERT_EQ(bulk[i], single[i]) << "row " << i;
    }
    EXPECT_EQ(bulk[0][3], "2023-01-01");
    EXPECT_EQ(bulk[bulk.size() - 4][10].toStdString(), "Año \"nuevo\" \\ 1\tñ");
    EXPECT_EQ(bulk[0][13].toStdString(), "importación");
    EXPECT_EQ(bulk[0][14], origin.ref);
}

// A statement of a bulk write that the database refuses fails the write: Flush raises and the
// rows stored by the statements before it go with the rollback.
TEST_P(History, ARefusedStatementOfABulkWriteFailsItWithNothingKept) {
    m_app.reset();
    Database db(ParseDsn(m_db->Dsn()), true);
    if (GetParam() == Engine::Sqlite) {
        db.ExecDirect("create trigger refuse_x before insert on qgn_history when "
                      "new.new_tip_dias = 'X' begin select raise(abort, 'refused'); end");
    } else {
        db.ExecDirect("create function refuse_x() returns trigger language plpgsql as $$ begin "
                      "if new.new_tip_dias = 'X' then raise exception 'refused'; end if; "
                      "return new; end $$");
        db.ExecDirect("create trigger refuse_x before insert on qgn_history for each row "
                      "execute function refuse_x()");
    }
    sessions::Session session;
    session.user = "USU1";
    session.client = "local";
    {
        Transaction tx(db);
        history::Batch batch(db, session, {history::OriginKind::Editor, {}});
        const auto add = [&](int n, const char* tip) {
            const history::Row after{
                {"cod_empr", 1},   {"ini_tipc", "BI"},
                {"cod_tipc", 1},   {"fec_cale", db.BindDate(QDate(2024, 1, 1).addDays(n))},
                {"tip_dias", tip}, {"ind_labo", "S"}};
            history::RecordChange(batch, catalog::GnCalen(), nullptr, &after);
        };
        for (int n = 0; n < 700; ++n) {
            add(n, n == 650 ? "X" : "H");
        }
        EXPECT_THROW(batch.Flush(), DbError);
    }
    EXPECT_EQ(HistoryRows(), 0);
}

// How many descriptors of this process are open on the file at path. SQLite keeps a closed
// connection's descriptor while another connection of the process holds a lock on the file,
// so only a count taken once every connection has closed says that none was left open.
int OpenDescriptors(const QString& path) {
    const QString target = QFileInfo(path).canonicalFilePath();
    int count = 0;
    for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::Files | QDir::System)) {
        if (fd.symLinkTarget() == target) {
            ++count;
        }
    }
    return count;
}

// A day saved alone stores its history through a statement its connection keeps outside
// QtSql; SQLite does not close a connection that still has one, so each way a connection
// closes (its thread ends, its server closes while the thread lives on) must finalize it
// first, or the file stays open, and its log unmerged, for the life of the process.
// SQLite alone: PostgreSQL binds through QtSql, which owns its statements.
class SqliteHistory : public History {};

TEST_P(SqliteHistory, ConnectionsThatStoredHistoryCloseTheirFile) {
    const QString path = ParseDsn(m_db->Dsn()).path;
    Ok(kTypes, Apply("insert", nullptr, TypeRow(1, "GENERAL")));
    Ok(kDays, Apply("insert", nullptr, DayRow(1, "2024-03-01", "H", "S")));
    ASSERT_GT(OpenDescriptors(path), 0);

    std::thread ending(
        [&] { Ok(kDays, Apply("insert", nullptr, DayRow(1, "2024-03-02", "H", "S"))); });
    ending.join();

    std::mutex mutex;
    std::condition_variable changed;
    bool saved = false;
    bool closed = false;
    std::thread waiting([&] {
        Ok(kDays, Apply("insert", nullptr, DayRow(1, "2024-03-03", "H", "S")));
        std::unique_lock lock(mutex);
        saved = true;
        changed.notify_all();
        changed.wait(lock, [&] { return closed; });
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return saved; });
    }
    m_app.reset();
    EXPECT_EQ(OpenDescriptors(path), 0);
    // The last connection to close merges the log into the file and removes it.
    EXPECT_FALSE(QFileInfo::exists(path + "-wal"));
    {
        std::lock_guard lock(mutex);
        closed = true;
        changed.notify_all();
    }
    waiting.join();
    EXPECT_EQ(OpenDescriptors(path), 0);
    EXPECT_EQ(HistoryRows(), 4);
}

TEST_P(History, PruneDropsOnlyWhatWasRecordedBeforeTheDay) {
    Ok(kTypes, Apply("insert", nullptr, TypeRow(1, "GENERAL")));
    Ok(kDays, Apply("insert", nullptr, DayRow(1, "2024-03-01", "H", "S")));
    {
        Database db(ParseDsn(m_db->Dsn()), true);
        db.ExecDirect("update qgn_history set changed_at = '2020-12-31 23:59:59' where "
                      "fec_cale is null");
    }
    EXPECT_THROW(admin::PruneHistory(m_db->Dsn(), "31/12/2020"), std::runtime_error);
    EXPECT_EQ(admin::PruneHistory(m_db->Dsn(), "2020-12-31"), 0);
    EXPECT_EQ(admin::PruneHistory(m_db->Dsn(), "2021-01-01"), 1);
    const json left = AllChanges(1);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["fec_cale"], "2024-03-01");
}

// A database of the schema before the history is refused until init brings it up; then its
// changes are recorded like any other's.
TEST_P(History, InitAddsTheHistoryToAnOlderDatabase) {
    m_app.reset();
    {
        Database db(ParseDsn(m_db->Dsn()), true);
        db.ExecDirect("drop table qgn_history");
        db.ExecDirect("drop table qgn_feeds");
        db.ExecDirect("delete from qgn_schema where version >= 3");
    }
    EXPECT_THROW(Application::Open(ConfigFor(m_db->Dsn())), std::runtime_error);
    admin::InitDatabase(m_db->Dsn());
    m_app = Application::Open(ConfigFor(m_db->Dsn()));
    m_token = Login(*m_app, "USU1");
    Ok(kTypes, Apply("insert", nullptr, TypeRow(1, "GENERAL")));
    EXPECT_EQ(AllChanges(1).size(), 1u);
}

// A database whose history was written under version 3 (an AUTOINCREMENT key on SQLite and an
// index on changed_at) is brought to the current schema by init with every row, id and order
// kept, gaps included; the next change takes an id past all of them.
TEST_P(History, InitMigratesVersionThreeHistoryKeepingEveryRow) {
    Ok(kTypes, Apply("insert", nullptr, TypeRow(1, "GENERAL")));
    Ok(kDays, Apply("insert", nullptr, DayRow(1, "2024-03-01", "H", "S")));
    Ok(kDays, Apply("update", DayKey(1, "2024-03-01"), DayRow(1, "2024-03-01", "F", "N")));
    Ok(kDays, Apply("insert", nullptr, DayRow(1, "2024-03-02", "D", "N")));
    Ok(kTypes, Apply("insert", nullptr, TypeRow(2, "OTRO")));
    m_app.reset();
    const bool sqlite = m_db->GetEngine() == Engine::Sqlite;
    m_db->UndoSchemaAbove(4);
    {
        Database db(ParseDsn(m_db->Dsn()), true);
        // A gap in the ids, as a failed write's rollback leaves one on PostgreSQL.
        db.ExecDirect("delete from qgn_history where id = 2");
        // The version-3 layout around the same rows.
        if (sqlite) {
            db.ExecDirect("create table qgn_history_old as select * from qgn_history");
            db.ExecDirect("drop table qgn_history");
            db.ExecDirect("create table qgn_history (id integer primary key autoincrement, "
                          "cod_empr smallint not null, ini_tipc varchar(2) not null, "
                          "cod_tipc smallint not null, fec_cale date, operation varchar(6) not "
                          "null, old_tip_dias char(1), old_ind_labo char(1), new_tip_dias "
                          "char(1), new_ind_labo char(1), old_nom_tipc varchar(30), "
                          "new_nom_tipc varchar(30), user_code varchar(8) not null, changed_at "
                          "timestamp not null, client varchar(64) not null)");
            db.ExecDirect("insert into qgn_history select * from qgn_history_old");
            db.ExecDirect("drop table qgn_history_old");
            db.ExecDirect("create index qgn_history_day on qgn_history (cod_empr, ini_tipc, "
                          "cod_tipc, fec_cale)");
        }
        db.ExecDirect("create index qgn_history_changed on qgn_history (changed_at)");
        db.ExecDirect("delete from qgn_schema where version >= 4");
    }
    const std::vector<std::vector<QString>> stored = StoredHistory();
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_THROW(Application::Open(ConfigFor(m_db->Dsn())), std::runtime_error);

    admin::InitDatabase(m_db->Dsn());
    EXPECT_EQ(admin::SchemaVersion(m_db->Dsn()), schema::kCurrentVersion);
    EXPECT_EQ(StoredHistory(), stored);
    m_app = Application::Open(ConfigFor(m_db->Dsn()));
    m_token = Login(*m_app, "USU1");
    const json typeOne = AllChanges(1);
    ASSERT_EQ(typeOne.size(), 3u) << typeOne.dump(1);
    EXPECT_EQ(typeOne[1]["operation"], "update");
    EXPECT_EQ(typeOne[1]["before"], Days("H", "S"));
    EXPECT_EQ(typeOne[1]["after"], Days("F", "N"));
    for (const json& change : typeOne) {
        EXPECT_TRUE(change["origin"].is_null()) << "kept from before origins: " << change.dump();
    }
    {
        Database db(ParseDsn(m_db->Dsn()), true);
        const QString indexes =
            sqlite ? "select count(*) from sqlite_master where type = 'index' and name = ?"
                   : "select count(*) from pg_indexes where indexname = ?";
        for (const auto& [index, count] :
             {std::pair{"qgn_history_day", 1}, std::pair{"qgn_history_changed", 0}}) {
            QSqlQuery query = db.Prepare(indexes);
            query.addBindValue(QString(index));
            Database::Exec(query);
            ASSERT_TRUE(query.next());
            EXPECT_EQ(query.value(0).toInt(), count) << index;
        }
    }
    Ok(kDays, Apply("insert", nullptr, DayRow(1, "2024-03-03", "H", "S")));
    const json now = AllChanges(1);
    ASSERT_EQ(now.size(), 4u);
    EXPECT_GT(now[3]["id"].get<long long>(), stored.back()[0].toLongLong());
    EXPECT_EQ(now[3]["fec_cale"], "2024-03-03");
    EXPECT_EQ(now[3]["origin"], "editor") << "a change after the migration has its origin";
}

INSTANTIATE_TEST_SUITE_P(Engines, History, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         qv::testing::EngineParamName);
INSTANTIATE_TEST_SUITE_P(Engines, SqliteHistory, ::testing::Values(Engine::Sqlite),
                         qv::testing::EngineParamName);

} // namespace
