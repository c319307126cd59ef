// Holidays from rules against the real server on SQLite and PostgreSQL: the statuses of a
// preview, days set by hand never overwritten, a stale preview refused with nothing written,
// local rules, and the access rules of every call.
#include "ServerTestSupport.h"
#include "server/core/Application.h"
#include "server/core/storage/Database.h"
#include "server/core/storage/Dsn.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace qgn::server;
using namespace qv::testing;

namespace {

// Builds a calendar row for company 1, type "BI" 1, entered by USU1 at a fixed time. kind ends up
// in tip_dias and labo in ind_labo: BiDay("2025-01-01", "F", "N") is later read back by Stored as
// "F/N/USU1/A".
json BiDay(const std::string& day, const std::string& kind, const std::string& labo) {
    return qv::testing::CalenRow(1, 1, "BI", day, kind, labo, "USU1", "2025-01-01T10:00:00");
}

// Company 1 holds "BI" 1, following Colombia. On 1 January 2025 (a Wednesday) a holiday was
// set by hand; 1 May (a Thursday) holds its weekday default, as the editor's save of an untouched
// month leaves it; 2 May (a Friday) is a day off set by hand.
class Holidays : public LoggedInServerTest {
protected:
    // The country rules are read from this directory, so the dates, names and country count
    // asserted below depend on its contents.
    void Configure(ServerConfig& config) override { config.holidayDir = QV_HOLIDAYS_DIR; }

    void SetUp() override {
        LoggedInServerTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, not from
        // this one. Without this check the calls below would run against a server that may not
        // have started.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The type comes first because the days and the settings stored after it belong to it.
        Apply("DtsPGnTipca", "insert",
              {{"values",
                {{"cod_empr", 1},
                 {"cod_tipc", 1},
                 {"ini_tipc", "BI"},
                 {"nom_tipc", "GENERAL"},
                 {"act_usua", "USU1"},
                 {"act_esta", "A"}}}});
        for (const json& row : {BiDay("2025-01-01", "F", "N"), BiDay("2025-05-01", "H", "S"),
                                BiDay("2025-05-02", "H", "N")}) {
            Apply("DtsPGnCalen", "insert", {{"values", row}});
        }
        // local_rules is left out here, so each test starts with the country's rules alone.
        Expect(Ask("settings-save", {{"country", "CO"}}), 200);
    }

    // Posts to one of the holiday calls, filling in company 1 and type "BI" 1 when the body does
    // not name them. The body is taken by value so these defaults never reach the caller's object.
    // The type's two fields are filled in together, judged by ini_tipc alone: a body that names
    // ini_tipc must bring its own cod_tipc, and a cod_tipc sent alone is replaced by 1.
    Reply Ask(const std::string& verb, json body = json::object(), Who who = Who::Usu1) {
        if (!body.contains("cod_empr")) {
            body["cod_empr"] = 1;
        }
        if (!body.contains("ini_tipc")) {
            body["ini_tipc"] = "BI";
            body["cod_tipc"] = 1;
        }
        return Call(*m_app, "POST", "/v1/holidays/" + verb, body, m_tokens[who]);
    }

    // Checks the status without ending the test and hands the same reply back, so a call can be
    // checked and read in one expression. The reference is to the argument: when that is a
    // temporary, the caller must copy what it needs within the same statement, as the tests do.
    static const Reply& Expect(const Reply& reply, int status) {
        EXPECT_EQ(reply.status, status) << reply.body.dump();
        return reply;
    }

    json Preview(int year = 2025) { return Expect(Ask("preview", {{"year", year}}), 200).body; }

    // The day of type BI 1 turned into a working day through the editor's provider.
    void SetWorkingByHand(const std::string& date) {
        // act_esta "M" marks the row as modified, and act_usua is not sent. For a generated
        // Christmas the stored day goes from "F/N/USU1/A" to "H/S/USU1/M", and the next preview
        // reports it as "manual".
        Apply("DtsPGnCalen", "update",
              {{"key", {{"cod_empr", 1}, {"cod_tipc", 1}, {"ini_tipc", "BI"}, {"fec_cale", date}}},
               {"values",
                {{"tip_dias", "H"},
                 {"ind_labo", "S"},
                 {"act_esta", "M"},
                 {"act_hora", "2025-01-01T10:00:00"}}}});
    }

    // Returns null when the preview has no row for the date. The pointer leads into the preview
    // passed in, so it must not be used after that json is reassigned or destroyed; with a
    // temporary preview it is good only inside the same expression.
    static const json* RowOf(const json& preview, const std::string& date) {
        for (const json& row : preview["rows"]) {
            if (row["date"] == date) {
                return &row;
            }
        }
        return nullptr;
    }

    // The rows a user would leave checked: all but "manual" and "sujeto a decreto".
    static json Accepted(const json& preview) {
        // Rows are copied whole, with their "stored" and "proposed" parts, so the apply receives
        // exactly what the preview showed.
        json rows = json::array();
        for (const json& row : preview["rows"]) {
            if (row["status"] != "manual" && row["status"] != "sujeto a decreto") {
                rows.push_back(row);
            }
        }
        return rows;
    }

    // What gn_calen and the generation tables hold, read straight from the database.
    int Count(const QString& sql) {
        // Opens its own connection instead of asking the server, so the count shows what was
        // really committed.
        Database db(ParseDsn(m_db->Dsn()), true);
        QSqlQuery query = db.Prepare(sql);
        Database::Exec(query);
        // -1 for a query without a row cannot be mistaken for a true count of 0.
        return query.next() ? query.value(0).toInt() : -1;
    }

    // Gives a day as "tip_dias/ind_labo/act_usua/act_esta", or "none" when it is not stored. In
    // these tests the last part tells how the row was written: "A" for a day inserted, "M" for one
    // updated later.
    std::string Stored(const std::string& day) {
        Database db(ParseDsn(m_db->Dsn()), true);
        QSqlQuery query = db.Prepare("select tip_dias, ind_labo, act_usua, act_esta from "
                                     "gn_calen where cod_empr = 1 and ini_tipc = 'BI' and "
                                     "cod_tipc = 1 and fec_cale = ?");
        // The date is bound through Database so that the same query text serves both engines.
        query.addBindValue(
            db.BindDate(QDate::fromString(QString::fromStdString(day), Qt::ISODate)));
        Database::Exec(query);
        if (!query.next()) {
            return "none";
        }
        QStringList values;
        for (int i = 0; i < 4; ++i) {
            // Trimmed so that any padding an engine returns with a text column does not break the
            // comparisons.
            values << query.value(i).toString().trimmed();
        }
        return values.join('/').toStdString();
    }
};

TEST_P(Holidays, PreviewStatusesAndDaysByHandNeverOverwritten) {
    json preview = Preview();
    EXPECT_EQ(preview["settings"]["country"], "CO");
    // Fatal, as the rest of the test needs a filled preview.
    ASSERT_GE(preview["rows"].size(), 15u);
    struct Expected {
        const char* name;
        const char* date;
        const char* status;
    } before[] = {
        {"a holiday set by hand with no generation", "2025-01-01", "manual"},
        {"an untouched month's default counts as not stored", "2025-05-01", "nuevo"},
        {"a holiday nothing stored", "2025-12-25", "nuevo"},
    };
    for (const Expected& e : before) {
        SCOPED_TRACE(e.name);
        const json* row = RowOf(preview, e.date);
        ASSERT_TRUE(row);
        EXPECT_EQ((*row)["status"], e.status);
        EXPECT_EQ((*row)["proposed"]["tip_dias"], "F");
    }
    // The row is "nuevo" although a day is stored: 1 May holds H/S, the default of a Thursday, and
    // the preview still shows it under "stored". Dereferencing without a check is fine here
    // because the ASSERT in the loop above leaves the test when the row is missing.
    EXPECT_EQ((*RowOf(preview, "2025-05-01"))["stored"]["tip_dias"], "H");
    EXPECT_EQ((*RowOf(preview, "2025-05-01"))["weekday"], "jueves");

    const json accepted = Accepted(preview);
    const Reply applied =
        Expect(Ask("apply", {{"year", 2025}, {"rows", accepted}, {"fill_year", true}}), 200);
    // "written" counts only the rows sent, not the days added by fill_year.
    EXPECT_EQ(applied.body["written"], accepted.size());
    // Every day of the year is stored once: the generated holidays, the three rows stored
    // before, and the weekday defaults of the rest.
    EXPECT_EQ(Count("select count(*) from gn_calen where cod_empr = 1 and fec_cale >= '2025-01-01' "
                    "and fec_cale <= '2025-12-31'"),
              365);
    // The last letter separates the cases. 1 January was left out of the accepted rows and keeps
    // its "A"; 1 May already had a row, so the apply updated it to "M"; 25 December had none and
    // was inserted with "A".
    EXPECT_EQ(Stored("2025-01-01"), "F/N/USU1/A");
    EXPECT_EQ(Stored("2025-05-01"), "F/N/USU1/M");
    EXPECT_EQ(Stored("2025-05-02"), "H/N/USU1/A") << "a day off set by hand is kept";
    EXPECT_EQ(Stored("2025-12-25"), "F/N/USU1/A");
    EXPECT_EQ(Stored("2025-03-01"), "H/N/USU1/A") << "a Saturday filled with its default";

    // Generated days read back unchanged; one of them is then changed by hand.
    preview = Preview();
    // A generated day whose stored value equals the proposal is "sin cambio", while 1 January,
    // equally a stored holiday, stays "manual" because no generation wrote it.
    EXPECT_EQ((*RowOf(preview, "2025-12-25"))["status"], "sin cambio");
    EXPECT_EQ((*RowOf(preview, "2025-01-01"))["status"], "manual");
    SetWorkingByHand("2025-12-25");
    preview = Preview();
    const json* changed = RowOf(preview, "2025-12-25");
    ASSERT_TRUE(changed);
    EXPECT_EQ((*changed)["status"], "manual");

    // Sending a manual row anyway is refused whole; nothing of the other rows is written.
    const int generations = Count("select count(*) from qgn_generations");
    // Accepted would drop this row, so it is sent directly to reach the server's own refusal. The
    // generation count is taken just before because the earlier successful apply has already left
    // its mark there.
    json rows = json::array({*changed});
    const Reply refused = Expect(Ask("apply", {{"year", 2025}, {"rows", rows}}), 422);
    EXPECT_NE(refused.body["error"]["message"].get<std::string>().find("a mano"),
              std::string::npos);
    EXPECT_EQ(Stored("2025-12-25"), "H/S/USU1/M");
    EXPECT_EQ(Count("select count(*) from qgn_generations"), generations);
}

// The apply writes the change history of every day it stores, in its own transaction: replaying
// the type's history from empty gives the stored year, the day it reclassified shows what it
// was, and a refused apply adds nothing.
TEST_P(Holidays, TheApplyRecordsEveryDayItWritesInTheHistory) {
    // Reads the whole history of the type in pages of up to 500. Each change is put at the front,
    // which turns the newest-first pages into one list running from oldest to newest, the order a
    // replay needs. "next" of one page is sent as "before" of the following one, and a null "next"
    // ends the loop.
    const auto history = [&] {
        json all = json::array();
        json before = nullptr;
        do {
            json body = {{"cod_empr", 1}, {"ini_tipc", "BI"}, {"cod_tipc", 1}, {"limit", 500}};
            if (!before.is_null()) {
                body["before"] = before;
            }
            const Reply page =
                Expect(Call(*m_app, "POST", "/v1/history", body, m_tokens[Who::Usu1]), 200);
            for (const json& change : page.body["changes"]) {
                all.insert(all.begin(), change);
            }
            before = page.body["next"];
        } while (!before.is_null());
        return all;
    };
    const json accepted = Accepted(Preview());
    Expect(Ask("apply", {{"year", 2025}, {"rows", accepted}, {"fill_year", true}}), 200);
    const json changes = history();
    std::map<std::string, std::string> replayed;
    for (const json& change : changes) {
        // The type's history also holds a change that is not a calendar day; it is the 1 in the
        // total checked below.
        if (change["table"] != "gn_calen") {
            continue;
        }
        if (change["operation"] == "delete") {
            replayed.erase(change["fec_cale"].get<std::string>());
            continue;
        }
        // Later changes replace earlier ones, so the map ends with the last value of each day. 1
        // May goes from "H/S" to "F/N".
        replayed[change["fec_cale"]] = change["after"]["tip_dias"].get<std::string>() + "/" +
                                       change["after"]["ind_labo"].get<std::string>();
        if (change["fec_cale"] == "2025-05-01" && change["operation"] == "update") {
            EXPECT_EQ(change["before"], json({{"tip_dias", "H"}, {"ind_labo", "S"}}));
            EXPECT_EQ(change["user"], "USU1");
        }
    }
    // With 1 May as the only day updated, the total checked further down is 1 + 3 + 362 + 1 = 367
    // changes.
    ASSERT_EQ(replayed.size(), 365u);
    for (const char* day : {"2025-01-01", "2025-05-01", "2025-05-02", "2025-12-25", "2025-03-01"}) {
        // The replay holds only the kind and the working mark, so the user is written in and the
        // final letter is borrowed from the stored row. For 1 May this gives "F/N" + "/USU1/" +
        // "M".
        EXPECT_EQ(replayed[day] + "/USU1/" + Stored(day).substr(Stored(day).size() - 1),
                  Stored(day))
            << day;
    }
    // The three days stored before were written once each by the setup; the apply inserted the
    // other 362 and updated the days it reclassified: one row per day written.
    EXPECT_EQ(static_cast<int>(changes.size()),
              1 + 3 + 362 + Count("select count(*) from gn_calen where act_esta = 'M'"));

    // This edit adds one history row. The apply after it is refused with 422 and must add none,
    // hence the size plus one at the end.
    SetWorkingByHand("2025-12-25");
    const json again = Preview();
    const json* manual = RowOf(again, "2025-12-25");
    ASSERT_TRUE(manual);
    Expect(Ask("apply", {{"year", 2025}, {"rows", json::array({*manual})}}), 422);
    EXPECT_EQ(history().size(), changes.size() + 1) << "the change by hand only";
}

TEST_P(Holidays, ADeletedTypeTakesItsSettingsAndMarksWithIt) {
    const json preview = Preview();
    Expect(Ask("apply", {{"year", 2025}, {"rows", Accepted(preview)}}), 200);
    // Makes sure there are marks to delete; otherwise the zero counts below would prove nothing.
    ASSERT_GT(Count("select count(*) from qgn_generated_days where cod_tipc = 1"), 0);
    Apply("DtsPGnTipca", "delete",
          {{"key", {{"cod_empr", 1}, {"ini_tipc", "BI"}, {"cod_tipc", 1}}}});
    // The key is the same in all three tables, so one query with the table name filled in covers
    // the marks, the generations and the settings.
    for (const char* table : {"qgn_generated_days", "qgn_generations", "qgn_holiday_settings"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(Count(QString("select count(*) from %1 where cod_empr = 1 and ini_tipc = 'BI' "
                                "and cod_tipc = 1")
                            .arg(table)),
                  0);
    }
    // A new type under the same key starts with no country and no generated days.
    Apply("DtsPGnTipca", "insert",
          {{"values",
            {{"cod_empr", 1},
             {"cod_tipc", 1},
             {"ini_tipc", "BI"},
             {"nom_tipc", "NUEVO"},
             {"act_usua", "USU1"},
             {"act_esta", "A"}}}});
    // Ask defaults to the same "BI" 1, so this reads the recreated type. Null settings show that
    // the "CO" of the deleted type was not inherited.
    const Reply settings = Expect(Ask("settings"), 200);
    EXPECT_TRUE(settings.body["settings"].is_null()) << settings.body.dump();
}

TEST_P(Holidays, StalePreviewRefusedWithNothingWritten) {
    const json preview = Preview();
    // Another user stores Christmas as a working day after the preview was made.
    Apply("DtsPGnCalen", "insert", {{"values", BiDay("2025-12-25", "H", "S")}});
    // Counted after the other user's insert, so the figure is 4: the three days of the setup and
    // Christmas. fill_year is requested as well, so an unchanged count also shows that no default
    // was filled in.
    const int rowsBefore = Count("select count(*) from gn_calen");
    // The inserted H/S is the plain default of Thursday 25 December 2025, which a new preview
    // would still call "nuevo". The apply is refused all the same, because the day had no row when
    // this preview was made. A stale preview gives 409, a manual row 422.
    const Reply reply = Expect(
        Ask("apply", {{"year", 2025}, {"rows", Accepted(preview)}, {"fill_year", true}}), 409);
    const std::string message = reply.body["error"]["message"];
    EXPECT_NE(message.find("2025-12-25"), std::string::npos) << message;
    EXPECT_NE(message.find("no se guardó ningún día"), std::string::npos) << message;
    EXPECT_EQ(Count("select count(*) from gn_calen"), rowsBefore);
    EXPECT_EQ(Count("select count(*) from qgn_generations"), 0);
    EXPECT_EQ(Count("select count(*) from qgn_generated_days"), 0);
}

// Another user's edit still open while the apply starts: the apply must either wait for it and
// then see it (refusing the stale preview) or be refused; it must never write over it unseen.
TEST_P(Holidays, AnEditInFlightDuringTheApplyIsNeverWrittenOver) {
    // Stored before the preview this time, so the preview knows the row as H/S and only the edit
    // below makes it stale.
    Apply("DtsPGnCalen", "insert", {{"values", BiDay("2025-12-25", "H", "S")}});
    const json preview = Preview();
    ASSERT_EQ((*RowOf(preview, "2025-12-25"))["status"], "nuevo");

    // A second connection plays the other user. The transaction is opened before the update so
    // that the change stays uncommitted until Commit, and it sits in a unique_ptr so that it can
    // be ended before the reply is awaited.
    Database other(ParseDsn(m_db->Dsn()), true);
    auto edit = std::make_unique<Transaction>(other);
    QSqlQuery update = other.Prepare("update gn_calen set tip_dias = 'H', ind_labo = 'N' where "
                                     "cod_empr = 1 and ini_tipc = 'BI' and cod_tipc = 1 and "
                                     "fec_cale = ?");
    update.addBindValue(other.BindDate(QDate(2025, 12, 25)));
    Database::Exec(update);

    // Runs on its own thread because the apply may have to wait for the open edit. Called
    // directly, it could block this thread before it ever reached the commit. The captured preview
    // and fixture outlive the call, since the test waits for its result.
    auto apply = std::async(std::launch::async, [&] {
        return Ask("apply", {{"year", 2025}, {"rows", Accepted(preview)}});
    });
    // Time for the apply to reach the day; it ends the same way if it has not.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Must come before apply.get(): the apply may be waiting for this very transaction.
    edit->Commit();
    edit.reset();
    const Reply reply = apply.get();
    EXPECT_EQ(reply.status, 409) << reply.body.dump();
    // The update above does not touch act_esta, so the letter is still "A". Had the apply written
    // the day, it would read as a holiday, F/N.
    EXPECT_EQ(Stored("2025-12-25"), "H/N/USU1/A") << "the other user's edit stays";
}

TEST_P(Holidays, LocalRulesJoinTheCountryAndAreTakenBackWhenDeleted) {
    // "fixed" is month and day, so "08-12" falls on 12 August of each year asked for. The "13-01"
    // below is refused for its month 13, and the message names the field at fault.
    const json rule = {{"id", "san-patrono"}, {"name", "San Patrono"}, {"fixed", "08-12"}};
    Expect(Ask("local-rule-save", {{"rule", rule}}), 200);
    const Reply bad = Expect(
        Ask("local-rule-save", {{"rule", {{"id", "malo"}, {"name", "Malo"}, {"fixed", "13-01"}}}}),
        422);
    EXPECT_NE(bad.body["error"]["message"].get<std::string>().find("fixed"), std::string::npos);
    // One rule only: the refused one was not kept.
    EXPECT_EQ(Expect(Ask("local-rules"), 200).body["rules"].size(), 1u);

    EXPECT_FALSE(RowOf(Preview(), "2025-08-12")) << "local rules are off until the type asks";
    Expect(Ask("settings-save", {{"country", "CO"}, {"local_rules", true}}), 200);
    json preview = Preview();
    const json* patron = RowOf(preview, "2025-08-12");
    ASSERT_TRUE(patron);
    EXPECT_EQ((*patron)["names"], json::array({"San Patrono"}));
    EXPECT_EQ((*patron)["rule_ids"], json::array({"san-patrono"}));
    // Only the patron's day is sent and fill_year is left out, so the other holidays of the
    // preview stay unwritten.
    Expect(Ask("apply", {{"year", 2025}, {"rows", json::array({*patron})}}), 200);
    EXPECT_EQ(Stored("2025-08-12"), "F/N/USU1/A");

    // Once the rule is gone, the day it generated is proposed back to its weekday default.
    Expect(Ask("local-rule-delete", {{"id", "san-patrono"}}), 200);
    preview = Preview();
    // No rule names this date any more; it is listed because an earlier apply generated it. It
    // therefore comes with no names and with the default of a Tuesday, H/S, as its proposal.
    const json* back = RowOf(preview, "2025-08-12");
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)["status"], "cambia");
    EXPECT_EQ((*back)["names"], json::array());
    EXPECT_EQ((*back)["proposed"], json({{"tip_dias", "H"}, {"ind_labo", "S"}}));
    Expect(Ask("apply", {{"year", 2025}, {"rows", json::array({*back})}}), 200);
    EXPECT_EQ(Stored("2025-08-12"), "H/S/USU1/M");
    // Taking the day back also drops its generated mark. Otherwise the date would go on appearing
    // in every later preview.
    EXPECT_FALSE(RowOf(Preview(), "2025-08-12")) << "a day taken back is no one's any more";
}

TEST_P(Holidays, AuditorsAndOtherCompaniesRefused) {
    // Made by a user with full access, so the apply body is a valid one and a 403 below comes from
    // who sends it, not from what it holds.
    const json preview = Preview();
    const json apply = {{"year", 2025}, {"rows", Accepted(preview)}};
    const json rule = {{"rule", {{"id", "x"}, {"name", "X"}, {"fixed", "01-02"}}}};
    const json fill = {{"year", 2025},
                       {"types", json::array({{{"ini_tipc", "BI"}, {"cod_tipc", 1}}})}};
    // Each case is sent through Ask, which adds company 1 and type "BI" 1 unless the body names
    // others; the case with company 3 relies on that. The cases share one database and run in
    // order, so a case that stored something would show in the checks after the loop.
    struct Case {
        const char* name;
        const char* verb;
        json body;
        Who who;
        int status;
    } cases[] = {
        {"an auditor may preview", "preview", {{"year", 2025}}, Who::Audi, 200},
        {"an auditor may read the settings", "settings", json::object(), Who::Audi, 200},
        {"an auditor may not apply", "apply", apply, Who::Audi, 403},
        {"an auditor may not change the settings",
         "settings-save",
         {{"country", "MX"}},
         Who::Audi,
         403},
        {"an auditor may not add a local rule", "local-rule-save", rule, Who::Audi, 403},
        {"another company's user may not preview", "preview", {{"year", 2025}}, Who::Usu2, 403},
        {"another company's user may not apply", "apply", apply, Who::Usu2, 403},
        {"another company's user may not read its local rules", "local-rules", json::object(),
         Who::Usu2, 403},
        {"another company's user may not delete its rules",
         "local-rule-delete",
         {{"id", "x"}},
         Who::Usu2,
         403},
        {"a type of another company is not found",
         "preview",
         {{"cod_empr", 3}, {"year", 2025}},
         Who::Usu1,
         404},
        {"an unknown country lists the known ones",
         "settings-save",
         {{"country", "ZZ"}},
         Who::Usu1,
         422},
        {"an unknown region",
         "settings-save",
         {{"country", "ES"}, {"region", "QQ"}},
         Who::Usu1,
         422},
        {"more than ten years", "preview", {{"year", 2025}, {"years", 11}}, Who::Usu1, 422},
        {"an auditor may not fill", "fill", fill, Who::Audi, 403},
        {"another company's user may not fill", "fill", fill, Who::Usu2, 403},
        {"an unknown type in a fill",
         "fill",
         {{"year", 2025}, {"types", json::array({{{"ini_tipc", "BI"}, {"cod_tipc", 9}}})}},
         Who::Usu1,
         404},
        {"an unknown call", "nothing", json::object(), Who::Usu1, 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Expect(Ask(c.verb, c.body, c.who), c.status);
    }
    // Sent without a token and without a company: the answer is 401, so the login is checked
    // before the body.
    EXPECT_EQ(Call(*m_app, "POST", "/v1/holidays/preview", {{"year", 2025}}).status, 401);
    // No case may apply or fill successfully, so no generation exists, and the refused saves of
    // "MX", "ZZ" and "ES" with region "QQ" leave the country at "CO".
    EXPECT_EQ(Count("select count(*) from qgn_generations"), 0);
    EXPECT_EQ(Expect(Ask("settings"), 200).body["settings"]["country"], "CO");
}

TEST_P(Holidays, FillStoresWholeYearsOfSeveralTypesInOneCall) {
    // This second type never gets a country, which shows that filling defaults does not need one.
    Apply("DtsPGnTipca", "insert",
          {{"values",
            {{"cod_empr", 1},
             {"cod_tipc", 2},
             {"ini_tipc", "BP"},
             {"nom_tipc", "TEMPORADA"},
             {"act_usua", "USU1"},
             {"act_esta", "A"},
             {"act_hora", "2025-01-01T10:00:00"}}}});
    const json types =
        json::array({{{"ini_tipc", "BI"}, {"cod_tipc", 1}}, {{"ini_tipc", "BP"}, {"cod_tipc", 2}}});
    // Ask still adds its default type to the body, but the types to fill are those in the list,
    // and the reply gives them in the same order.
    const Reply reply = Expect(Ask("fill", {{"year", 2025}, {"types", types}}), 200);
    ASSERT_EQ(reply.body["types"].size(), 2u);
    EXPECT_EQ(reply.body["types"][0]["filled"], 365 - 3) << "the three stored days are kept";
    EXPECT_EQ(reply.body["types"][1]["filled"], 365);
    EXPECT_EQ(Count("select count(*) from gn_calen where ini_tipc = 'BI'"), 365);
    // 2025 has 52 Sundays, which are stored with other values, so 365 - 52 = 313 days are H/N. In
    // "BI", by contrast, an ordinary weekday defaults to H/S.
    EXPECT_EQ(Count("select count(*) from gn_calen where ini_tipc = 'BP' and tip_dias = 'H' and "
                    "ind_labo = 'N'"),
              365 - 52)
        << "a season calendar's weekdays and Saturdays are no working days";
    EXPECT_EQ(Stored("2025-05-02"), "H/N/USU1/A");
    // One history row per day of each type, the three days of the setup included: the rows of
    // both types are stored, down to the last ones of the call.
    for (const QString type :
         {"ini_tipc = 'BI' and cod_tipc = 1", "ini_tipc = 'BP' and cod_tipc = 2"}) {
        // Counting distinct dates counts a day once however many insert rows it has, and SQL
        // leaves null dates out of such a count.
        EXPECT_EQ(Count("select count(distinct fec_cale) from qgn_history where operation = "
                        "'insert' and " +
                        type),
                  365)
            << type.toStdString();
    }
    EXPECT_EQ((*RowOf(Preview(), "2025-05-01"))["status"], "nuevo")
        << "a filled default is not a day set by hand";
}

TEST_P(Holidays, SeveralYearsAtOnceAndCountries) {
    // "years" counts the first year too: 2025 with 3 covers 2025 to 2027, so 1 January 2028 is
    // already outside.
    const json preview = Expect(Ask("preview", {{"year", 2025}, {"years", 3}}), 200).body;
    EXPECT_TRUE(RowOf(preview, "2025-12-25"));
    EXPECT_TRUE(RowOf(preview, "2027-12-25"));
    EXPECT_FALSE(RowOf(preview, "2028-01-01"));
    const Reply applied = Expect(
        Ask("apply", {{"year", 2025}, {"years", 3}, {"rows", json::array()}, {"fill_year", true}}),
        200);
    // None of the three years is a leap year, so 1095 days are stored, the three of the setup
    // included. The apply was sent no rows at all: fill_year works on its own.
    EXPECT_EQ(Count("select count(*) from gn_calen"), 365 * 3);

    const json countries = Expect(Ask("countries"), 200).body["countries"];
    // Has to be changed together with the set of countries the server offers.
    EXPECT_EQ(countries.size(), 13u);
}

// The rules were checked from 2024: a preview reaching earlier years says which were not.
TEST_P(Holidays, APreviewOfYearsBeforeTheCheckedOnesSaysSo) {
    struct Case {
        int year;
        int years;
        const char* notice; // a part of it; empty: no notice
    } cases[] = {
        {2019, 1, "las del año 2019 no se comprobaron"},
        {2022, 3, "de los años 2022 a 2023 no se comprobaron"},
        {2024, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        const json preview =
            Expect(Ask("preview", {{"year", c.year}, {"years", c.years}}), 200).body;
        const std::string notice = preview.at("notice").get<std::string>();
        if (*c.notice) {
            EXPECT_NE(notice.find(c.notice), std::string::npos) << notice;
        } else {
            EXPECT_EQ(notice, "");
        }
    }
}

// Runs every test above once per engine, so queries and expected values must hold on both.
INSTANTIATE_TEST_SUITE_P(Engines, Holidays, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         qv::testing::EngineParamName);

} // namespace
