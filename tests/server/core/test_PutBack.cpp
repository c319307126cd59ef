// Putting changes back through the server: the undo of one change and its refusal when the day
// changed since; a type restored to a moment after an import, a holiday apply and changes by
// hand, compared row by row with gn_calen as it was then, and that restore put back in turn;
// auditors, other companies and a pruned history refused. On SQLite and PostgreSQL alike.
#include "ServerTestSupport.h"
#include "server/core/storage/Database.h"
#include "server/core/storage/Dsn.h"
#include "server/core/storage/writes/HistoryRows.h"

#include <QDateTime>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>

using namespace qgn::server;
using namespace qv::testing;

namespace {

using Days = std::map<std::string, std::string>;

// Company 1 holds type BI 1 "GENERAL" with four days of 2025, and type BI 2 with none.
class PutBack : public LoggedInServerTest {
protected:
    // The restore test applies holidays of country "CO", so the server must be given the directory
    // of rules before it can answer the /v1/holidays calls.
    void Configure(ServerConfig& config) override { config.holidayDir = QV_HOLIDAYS_DIR; }

    // Type 1 ends up with four working days "HS" and with 2 May as "DN". The tests count on these
    // exact codes as the state before their own changes.
    void SetUp() override {
        LoggedInServerTest::SetUp();
        // A skip or a fatal failure inside the base SetUp only returns from that function, so it
        // has to be asked for here. Otherwise the calls below would run without a prepared server.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        Store("DtsPGnTipca", TipcaRow(1, 1, "BI", "GENERAL"));
        Store("DtsPGnTipca", TipcaRow(1, 2, "BI", "OTRO"));
        for (const char* day : {"2025-01-01", "2025-03-03", "2025-05-01", "2025-06-02"}) {
            Store("DtsPGnCalen", CalenRow(1, 1, "BI", day, "H", "S"));
        }
        // Its codes differ from the other four days, so a deleted 2 May that comes back as "DN"
        // shows that its own values were restored.
        Store("DtsPGnCalen", CalenRow(1, 1, "BI", "2025-05-02", "D", "N"));
    }

    // Gives the reply back unchecked, because a refusal is an expected answer in many tests. Each
    // caller compares the status itself.
    Reply Ask(const std::string& path, const json& body, Who who = Who::Usu1) {
        return Call(*m_app, "POST", path, body, m_tokens[who]);
    }

    // An update by key, so the day must already be stored; a new day goes through Store instead.
    // The history records it with the origin "editor", which the tests look for later.
    void SetDay(const std::string& day, const std::string& kind, const std::string& labo) {
        Apply("DtsPGnCalen", "update",
              {{"key", CalenKey(1, 1, "BI", day)},
               {"values", CalenRow(1, 1, "BI", day, kind, labo)}});
    }

    // The days of type BI tipc as gn_calen holds them: date -> codes, such as "HS".
    Days Stored(int tipc = 1) {
        // Reads through a connection of its own rather than through a server call, so that what a
        // reply claims is checked against the rows really stored.
        Database db(ParseDsn(m_db->Dsn()), true);
        // The query does not filter by ini_tipc. That is enough while the types of these tests
        // differ in cod_tipc; a type of another ini_tipc with the same number would be mixed in.
        QSqlQuery query = db.Prepare("select fec_cale, tip_dias, ind_labo from gn_calen where "
                                     "cod_empr = 1 and cod_tipc = ? order by fec_cale");
        query.addBindValue(tipc);
        Database::Exec(query);
        Days days;
        while (query.next()) {
            // ISO keys and joined codes let two calendars be compared whole with ==. A day without
            // a row has no entry, so Stored()[day] reads as an empty string.
            days[Database::ReadDate(query.value(0)).toString(Qt::ISODate).toStdString()] =
                (query.value(1).toString() + query.value(2).toString()).toStdString();
        }
        return days;
    }

    std::string TypeName() {
        // The name is taken from the calendar header that comes with an export. The span of a
        // single day is only there to keep the reply short.
        const Reply read = Ask("/v1/dayfiles/export", {{"cod_empr", 1},
                                                       {"ini_tipc", "BI"},
                                                       {"cod_tipc", 1},
                                                       {"from", "2025-01-01"},
                                                       {"to", "2025-01-01"}});
        // The ASSERT macros return nothing and cannot be used in a function that returns a value,
        // so the helpers of this kind report a bad status with EXPECT and go on.
        EXPECT_EQ(read.status, 200) << read.body.dump();
        return read.body["calendar"]["nom_tipc"];
    }

    // The newest change of the day, as the history call gives it.
    json NewestChange(const std::string& day, int tipc = 1) {
        // The history comes newest first, so a limit of 1 is the latest change. Its id is what an
        // undo names, and what a restore row must carry in "undoes".
        const Reply reply = Ask(
            "/v1/history",
            {{"cod_empr", 1}, {"ini_tipc", "BI"}, {"cod_tipc", tipc}, {"date", day}, {"limit", 1}});
        EXPECT_EQ(reply.status, 200) << reply.body.dump();
        // A day with no history gives a null json, which a caller can tell from a change with
        // is_null().
        return reply.body["changes"].empty() ? json() : reply.body["changes"][0];
    }

    // Waits for the server's clock to begin a new second and returns it: every change made
    // before the wait is stamped earlier, every one made after it at that second or later.
    static std::string NextSecond() {
        // Started at 10:00:05.300, the loop ends just after 10:00:06 and returns "...T10:00:06". A
        // restore to that text keeps what was stamped up to :05 and takes back what is stamped
        // from :06 on, the second itself included. Without the wait, changes on both sides of the
        // moment could share one second.
        const QDateTime start = QDateTime::currentDateTime();
        QDateTime now = start;
        while (now.toSecsSinceEpoch() == start.toSecsSinceEpoch()) {
            QThread::msleep(20);
            now = QDateTime::currentDateTime();
        }
        return now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
    }

    // With apply false the body asks for a preview. An apply also needs the "days" to restore,
    // which the callers add, as they do with the name or a span.
    static json Restore(const std::string& at, bool apply = false) {
        return {{"cod_empr", 1}, {"ini_tipc", "BI"}, {"cod_tipc", 1}, {"at", at}, {"apply", apply}};
    }

    // The restore's preview and then its apply of every row; returns the preview's rows.
    json RestoreAll(const std::string& at) {
        // The preview is asked for again here, so the ids sent in the apply are the current ones,
        // even if the caller made a preview earlier.
        const Reply preview = Ask("/v1/putback/restore", Restore(at));
        EXPECT_EQ(preview.status, 200) << preview.body.dump();
        json apply = Restore(at, true);
        apply["days"] = json::array();
        for (const json& row : preview.body["rows"]) {
            // Each day goes with the id of the change the preview would undo. The server compares
            // it with the newest change of the day, and so notices a day edited after the preview.
            apply["days"].push_back(
                {{"fec_cale", row["fec_cale"]}, {"undoes", row["undoes"]["id"]}});
        }
        // The name is null in the preview when it needs no restoring, and is then left out of the
        // apply as well.
        if (!preview.body["name"].is_null()) {
            apply["name"] = {{"undoes", preview.body["name"]["undoes"]["id"]}};
        }
        const Reply applied = Ask("/v1/putback/restore", apply);
        EXPECT_EQ(applied.status, 200) << applied.body.dump();
        // "written" counts days only: the first restore of the long test also gives the name back,
        // and still has to report its seven rows.
        EXPECT_EQ(applied.body["written"], preview.body["rows"].size());
        return preview.body["rows"];
    }

    // Holidays of Colombia's 2025 rules applied to type 1: two December days it does not hold.
    void ApplyHolidays() {
        const auto holidays = [&](const std::string& verb, json body) {
            // Adds the key of the type to every body, so the three calls below cannot end up on
            // different types.
            body.update(json{{"cod_empr", 1}, {"ini_tipc", "BI"}, {"cod_tipc", 1}});
            const Reply reply = Ask("/v1/holidays/" + verb, body);
            EXPECT_EQ(reply.status, 200) << verb << " " << reply.body.dump();
            return reply.body;
        };
        // The country must be saved before the preview, since it decides which rules propose the
        // days.
        holidays("settings-save", {{"country", "CO"}});
        json accepted = json::array();
        const json preview = holidays("preview", {{"year", 2025}});
        for (const json& row : preview["rows"]) {
            // The rows are sent back exactly as the preview gave them. Both days are missing from
            // the fixture, so the apply inserts them and a restore to an earlier moment has to
            // delete them.
            if (row["date"] == "2025-12-08" || row["date"] == "2025-12-25") {
                accepted.push_back(row);
            }
        }
        ASSERT_EQ(accepted.size(), 2u);
        holidays("apply", {{"year", 2025}, {"rows", accepted}});
    }

    // A day file of type 1 that changes 3 March and adds 15 August.
    void Import() {
        // Both lines carry "F" and "N". 3 March is already stored as "HS" and becomes an update;
        // 15 August has no row and becomes an insert.
        const auto day = [](const char* line, const char* date) {
            return json{line, date, "F", "N", "", nullptr};
        };
        const Reply reply =
            Ask("/v1/dayfiles/apply",
                {{"cod_empr", 1},
                 {"ini_tipc", "BI"},
                 {"cod_tipc", 1},
                 {"day_rows", {day("línea 2", "2025-03-03"), day("línea 3", "2025-08-15")}}});
        ASSERT_EQ(reply.status, 200) << reply.body.dump();
    }
};

TEST_P(PutBack, UndoGivesTheDayWhatItHeldBeforeTheChange) {
    // The change is kept as a function so that it runs inside the loop, right before its history
    // is read. The cases share one database, and each uses a day of its own so that none disturbs
    // the next.
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* day;
        const char* expected; // "" when the day goes
    };
    const Case cases[] = {
        {"an update goes back to the old codes", [this] { SetDay("2025-05-01", "F", "N"); },
         "2025-05-01", "HS"},
        {"an insert is deleted",
         [this] { Store("DtsPGnCalen", CalenRow(1, 1, "BI", "2025-07-20", "F", "N")); },
         "2025-07-20", ""},
        {"a delete is inserted again",
         [this] {
             Apply("DtsPGnCalen", "delete", {{"key", CalenKey(1, 1, "BI", "2025-05-02")}});
         },
         "2025-05-02", "DN"},
    };
    // A null value, the "after" of a delete, becomes an empty string, the same text that stored()
    // gives for a day without a row. The two can then be compared in all three cases.
    const auto codes = [](const json& value) {
        return value.is_null()
                   ? std::string()
                   : value["tip_dias"].get<std::string>() + value["ind_labo"].get<std::string>();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto stored = [&] {
            const Days days = Stored();
            const auto found = days.find(c.day);
            return found == days.end() ? std::string() : found->second;
        };
        c.change();
        const json change = NewestChange(c.day);
        ASSERT_FALSE(change.is_null());
        const Reply reply = Ask("/v1/putback/undo", {{"change", change["id"]}});
        ASSERT_EQ(reply.status, 200) << reply.body.dump();
        EXPECT_EQ(stored(), c.expected);

        // The undo is a change of its own, which names the change it undid and can be undone.
        const json undo = NewestChange(c.day);
        EXPECT_EQ(undo["user"], "USU1");
        EXPECT_EQ(undo["origin"], "restauración");
        // The reference is stored as text while the id is a number, hence the conversion.
        EXPECT_EQ(undo["origin_ref"], std::to_string(change["id"].get<long long>()));
        ASSERT_EQ(Ask("/v1/putback/undo", {{"change", undo["id"]}}).status, 200);
        // Undoing the undo leaves the day as the change had left it. For 1 May: "HS", changed to
        // "FN", undone to "HS", undone again to "FN", which is the "after" of the first change.
        EXPECT_EQ(stored(), codes(change["after"]));
    }
}

// 1 May goes from "HS" to "FN" to "DN". Undoing the first change would write "HS" over the second
// one, so the server must refuse and say which change stands in the way.
TEST_P(PutBack, UndoIsRefusedWhenTheDayChangedSince) {
    SetDay("2025-05-01", "F", "N");
    const json first = NewestChange("2025-05-01");
    SetDay("2025-05-01", "D", "N");
    const json later = NewestChange("2025-05-01");

    const Reply reply = Ask("/v1/putback/undo", {{"change", first["id"]}});
    EXPECT_EQ(reply.status, 409) << reply.body.dump();
    const std::string message = reply.body["error"]["message"];
    // Messages write the day as dd/MM/yyyy, although requests and history use the ISO form.
    EXPECT_NE(message.find("01/05/2025"), std::string::npos) << message;
    EXPECT_NE(message.find("cambio " + std::to_string(later["id"].get<long long>())),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("USU1"), std::string::npos) << message;
    EXPECT_NE(message.find("origen editor"), std::string::npos) << message;
    EXPECT_EQ(Stored()["2025-05-01"], "DN") << "a refused undo writes nothing";
    // The newest change is still the later one, so the refused undo left no row in the history
    // either.
    EXPECT_EQ(NewestChange("2025-05-01")["id"], later["id"]);
}

TEST_P(PutBack, UndoGivesATypeItsNameBack) {
    Apply("DtsPGnTipca", "update",
          {{"key", TipcaKey(1, 1, "BI")}, {"values", TipcaRow(1, 1, "BI", "RENOMBRADO")}});
    // With no date given, the history covers the row of the type as well as its days, so the
    // newest change here is the rename.
    const Reply history =
        Ask("/v1/history", {{"cod_empr", 1}, {"ini_tipc", "BI"}, {"cod_tipc", 1}, {"limit", 1}});
    ASSERT_EQ(history.status, 200);
    const json change = history.body["changes"][0];
    ASSERT_EQ(change["table"], "gn_tipca");
    const Reply reply = Ask("/v1/putback/undo", {{"change", change["id"]}});
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(reply.body["to"], json({{"nom_tipc", "GENERAL"}}));
    EXPECT_EQ(TypeName(), "GENERAL");
}

TEST_P(PutBack, RestoreGivesTheTypeItsDaysOfAMomentAndCanBePutBackInTurn) {
    // Made before the moment, so the state to return to is not simply that of the fixture: 2 June
    // has to come back as "FN".
    SetDay("2025-06-02", "F", "N");
    // The copy is taken before the wait, with no change in between, so it is exactly what the type
    // held at the moment returned.
    const Days then = Stored();
    const std::string at = NextSecond();
    Import();
    ApplyHolidays();
    Apply("DtsPGnCalen", "delete", {{"key", CalenKey(1, 1, "BI", "2025-05-02")}});
    SetDay("2025-01-01", "F", "N");
    SetDay("2025-05-01", "D", "N");
    SetDay("2025-05-01", "F", "N");
    SetDay("2025-06-02", "H", "S");
    SetDay("2025-06-02", "F", "N"); // changed and changed back: nothing to restore
    Apply("DtsPGnTipca", "update",
          {{"key", TipcaKey(1, 1, "BI")}, {"values", TipcaRow(1, 1, "BI", "RENOMBRADO")}});
    ASSERT_NE(Stored(), then);

    const Reply preview = Ask("/v1/putback/restore", Restore(at), Who::Audi);
    ASSERT_EQ(preview.status, 200) << preview.body.dump();
    // Five days of the fixture, plus 15 August, plus two December holidays, less the deleted 2
    // May.
    EXPECT_EQ(Stored().size(), 7u) << "a preview writes nothing";
    std::map<std::string, json> rows;
    for (const json& row : preview.body["rows"]) {
        rows[row["fec_cale"]] = row;
    }
    // Also seven, but not the same days: 1 January, 3 March, 1 May, 2 May, 15 August, 8 and 25
    // December. The deleted 2 May is listed, and 2 June, back at its old codes, is not.
    EXPECT_EQ(rows.size(), 7u) << preview.body.dump();
    EXPECT_EQ(rows.count("2025-06-02"), 0u);
    ASSERT_EQ(rows.count("2025-08-15"), 1u) << preview.body.dump();
    EXPECT_EQ(rows["2025-08-15"]["from"], json({{"tip_dias", "F"}, {"ind_labo", "N"}}));
    EXPECT_TRUE(rows["2025-08-15"]["to"].is_null()) << "inserted since: deleted";
    EXPECT_EQ(rows["2025-08-15"]["undoes"]["origin"], "importación");
    ASSERT_EQ(rows.count("2025-05-02"), 1u);
    EXPECT_TRUE(rows["2025-05-02"]["from"].is_null()) << "deleted since: inserted again";
    EXPECT_EQ(rows["2025-05-02"]["to"], json({{"tip_dias", "D"}, {"ind_labo", "N"}}));
    ASSERT_EQ(rows.count("2025-01-01"), 1u);
    EXPECT_EQ(rows["2025-01-01"]["to"], json({{"tip_dias", "H"}, {"ind_labo", "S"}}));
    EXPECT_EQ(rows["2025-01-01"]["undoes"]["origin"], "editor");
    ASSERT_EQ(rows.count("2025-12-25"), 1u);
    EXPECT_TRUE(rows["2025-12-25"]["to"].is_null());
    EXPECT_EQ(rows["2025-12-25"]["undoes"]["origin"], "reglas");
    ASSERT_EQ(rows.count("2025-05-01"), 1u);
    EXPECT_EQ(rows["2025-05-01"]["undoes"]["id"], NewestChange("2025-05-01")["id"])
        << "a day changed twice undoes its newest change, back to what it held before the first";
    EXPECT_EQ(rows["2025-05-01"]["to"], json({{"tip_dias", "H"}, {"ind_labo", "S"}}));
    EXPECT_EQ(preview.body["name"]["from"], "RENOMBRADO");
    EXPECT_EQ(preview.body["name"]["to"], "GENERAL");

    const Days before = Stored();
    // A new second is needed here too. If the restore shared its second with the last edits, going
    // back to this moment would also undo those edits.
    const std::string restoredAt = NextSecond();
    RestoreAll(at);
    EXPECT_EQ(Stored(), then);
    EXPECT_EQ(TypeName(), "GENERAL");
    const json restored = NewestChange("2025-08-15");
    EXPECT_EQ(restored["operation"], "delete");
    EXPECT_EQ(restored["origin"], "restauración");
    EXPECT_EQ(restored["origin_ref"],
              std::to_string(rows["2025-08-15"]["undoes"]["id"].get<long long>()));

    // The restore is itself a change: one of its days undone, then the whole of it put back
    // by restoring the moment before it.
    ASSERT_EQ(Ask("/v1/putback/undo", {{"change", restored["id"]}}).status, 200);
    // 15 August is now what it was at restoredAt, changed and changed back, so the second restore
    // has nothing to do for it and only puts back the other days.
    EXPECT_EQ(Stored()["2025-08-15"], "FN");
    RestoreAll(restoredAt);
    EXPECT_EQ(Stored(), before);
}

TEST_P(PutBack, ApplyIsRefusedWhenADayChangedSinceThePreview) {
    const std::string at = NextSecond();
    SetDay("2025-01-01", "F", "N");
    SetDay("2025-05-01", "F", "N");
    const Reply preview = Ask("/v1/putback/restore", Restore(at));
    ASSERT_EQ(preview.status, 200) << preview.body.dump();
    ASSERT_EQ(preview.body["rows"].size(), 2u) << preview.body.dump();
    // Made after the preview, so the id held for 1 May is no longer that of its newest change,
    // while the one for 1 January still is.
    SetDay("2025-05-01", "D", "N");

    json apply = Restore(at, true);
    for (const json& row : preview.body["rows"]) {
        apply["days"].push_back({{"fec_cale", row["fec_cale"]}, {"undoes", row["undoes"]["id"]}});
    }
    const Reply refused = Ask("/v1/putback/restore", apply);
    EXPECT_EQ(refused.status, 409) << refused.body.dump();
    EXPECT_NE(refused.body["error"]["message"].get<std::string>().find("01/05/2025"),
              std::string::npos)
        << refused.body.dump();
    EXPECT_EQ(Stored()["2025-01-01"], "FN") << "nothing is restored when one day is refused";

    // A row left unticked is left as it is.
    apply["days"] = json::array({apply["days"][0]});
    // The row kept is that of 1 January, whose id is still current. The stale 1 May is not named,
    // so it no longer blocks the apply and keeps its "DN".
    ASSERT_EQ(Ask("/v1/putback/restore", apply).status, 200);
    EXPECT_EQ(Stored()["2025-01-01"], "HS");
    EXPECT_EQ(Stored()["2025-05-01"], "DN");
}

TEST_P(PutBack, AuditorsOtherCompaniesAndUnboundedSpansAreRefused) {
    const std::string at = NextSecond();
    SetDay("2025-05-01", "F", "N");
    const json change = NewestChange("2025-05-01");
    json apply = Restore(at, true);
    // Names the day and its real newest change, so the 403 cases below are refused for who asks
    // and not for a malformed body.
    apply["days"] = {{{"fec_cale", "2025-05-01"}, {"undoes", change["id"]}}};
    json wide = Restore(at);
    // Six calendar years, one more than the five a restore accepts.
    wide["from"] = "2020-01-01";
    wide["to"] = "2025-12-31";
    // Type 2 has no days, so its only change is its own insert. Undoing that would mean deleting
    // the type, which the server answers with 422.
    const Reply typeHistory =
        Ask("/v1/history", {{"cod_empr", 1}, {"ini_tipc", "BI"}, {"cod_tipc", 2}, {"limit", 1}});
    ASSERT_EQ(typeHistory.status, 200);
    const json typeInsert = typeHistory.body["changes"][0];
    ASSERT_EQ(typeInsert["operation"], "insert");
    // An empty list of days and no name leave the apply with nothing to write.
    json nothing = Restore(at, true);
    nothing["days"] = json::array();
    struct Case {
        const char* what;
        Who who;
        std::string path;
        json body;
        int status;
    };
    const Case cases[] = {
        {"an auditor undoes", Who::Audi, "/v1/putback/undo", {{"change", change["id"]}}, 403},
        {"an auditor applies a restore", Who::Audi, "/v1/putback/restore", apply, 403},
        {"another company undoes", Who::Usu2, "/v1/putback/undo", {{"change", change["id"]}}, 403},
        {"another company previews", Who::Usu2, "/v1/putback/restore", Restore(at), 403},
        {"another company applies", Who::Usu2, "/v1/putback/restore", apply, 403},
        {"no session", Who::Nobody, "/v1/putback/undo", {{"change", change["id"]}}, 401},
        {"no change named", Who::Usu1, "/v1/putback/undo", json::object(), 400},
        {"a change never made", Who::Usu1, "/v1/putback/undo", {{"change", 999999}}, 404},
        {"more than five years", Who::Usu1, "/v1/putback/restore", wide, 422},
        {"an unknown call", Who::Usu1, "/v1/putback/redo", json::object(), 404},
        {"the insert of a type",
         Who::Usu1,
         "/v1/putback/undo",
         {{"change", typeInsert["id"]}},
         422},
        {"an apply of nothing", Who::Usu1, "/v1/putback/restore", nothing, 400},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ask(c.path, c.body, c.who).status, c.status) << c.what;
    }
    // The one change made by the test is still in place after all the refused calls.
    EXPECT_EQ(Stored()["2025-05-01"], "FN");
}

TEST_P(PutBack, APrunedHistoryIsRefusedWithTheMomentItIsCompleteFrom) {
    SetDay("2025-05-01", "F", "N");
    const json pruned = NewestChange("2025-05-01");
    SetDay("2025-01-01", "F", "N");
    const json kept = NewestChange("2025-01-01");
    {
        // The changes up to the first one are made old, and the operator prunes them.
        Database db(ParseDsn(m_db->Dsn()), true);
        // The rows are picked by id because both changes may carry the same second. The inserts of
        // the fixture have lower ids, so they are aged and pruned too, and only the change of 1
        // January remains.
        QSqlQuery age = db.Prepare("update qgn_history set changed_at = ? where id <= ?");
        age.addBindValue(db.BindDateTime(QDateTime(QDate(2020, 1, 1), QTime(8, 0))));
        age.addBindValue(pruned["id"].get<qint64>());
        Database::Exec(age);
        EXPECT_GT(history::Prune(db, QDate(2021, 1, 1)), 0);
    }
    const Reply undo = Ask("/v1/putback/undo", {{"change", pruned["id"]}});
    // A pruned change is answered like one that was never made.
    EXPECT_EQ(undo.status, 404) << undo.body.dump();

    const Reply old = Ask("/v1/putback/restore", Restore("2020-06-01T00:00:00"));
    EXPECT_EQ(old.status, 422) << old.body.dump();
    const std::string complete =
        QDateTime::fromString(QString::fromStdString(kept["at"]), Qt::ISODate)
            .toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
            .toStdString();
    // The refusal must name the time of the oldest change kept, which turns from the ISO text of
    // the history into the dd/MM/yyyy form of the messages.
    EXPECT_NE(old.body["error"]["message"].get<std::string>().find(complete), std::string::npos)
        << old.body.dump();
    // The moment of the kept change is the earliest one allowed. A change stamped at that very
    // second counts as made after it, so 1 January is the single row to restore.
    const Reply preview = Ask("/v1/putback/restore", Restore(kept["at"]));
    ASSERT_EQ(preview.status, 200) << preview.body.dump();
    EXPECT_EQ(preview.body["complete_from"], kept["at"]);
    EXPECT_EQ(preview.body["rows"].size(), 1u) << preview.body.dump();
}

// Every test of the class runs once on each engine, with the engine's name in the name of the
// test.
INSTANTIATE_TEST_SUITE_P(Backends, PutBack, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         qv::testing::EngineParamName);

} // namespace
