// The working-day service on SQLite and PostgreSQL: effective classification of stored and
// defaulted days, add/next/prev/count over a calendar type, its limits and its access rules.
#include "ServerTestSupport.h"
#include "server/core/Application.h"
#include "server/core/common/ApiError.h"
#include "server/core/resources/WorkingDays.h"
#include "server/core/storage/Database.h"
#include "toolkit/types/Index.h"

#include <gtest/gtest.h>

using namespace qgn::server;
using namespace qv::testing;

namespace {

// Company 1 holds "BI" 1 with a holiday Wednesday (13 March 2024), a working Sunday (17 March),
// the holidays of 28 and 29 March and New Year 2025, and the season type "BP" 1 whose only
// working day is the stored 20 March 2024.
class WorkingDays : public LoggedInServerTest {
protected:
    // A skip or fatal failure in the base SetUp returns from that function alone, so control still
    // comes back here. The check keeps the rows below from being stored through a fixture that was
    // not fully set up.
    void SetUp() override {
        LoggedInServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        for (const json& row :
             {TipcaRow(1, 1, "BI", "GENERAL"), TipcaRow(1, 1, "BP", "TEMPORADA")}) {
            Store("DtsPGnTipca", row);
        }
        // Each row departs from what its weekday would give: 13 March is a Wednesday made F/N, 17
        // March a Sunday made H/S. Adding or moving a row changes the counts and target dates in
        // the tables below, including the 250-day sums.
        for (const json& row : {CalenRow(1, 1, "BI", "2024-03-13", "F", "N"),
                                CalenRow(1, 1, "BI", "2024-03-17", "H", "S"),
                                CalenRow(1, 1, "BI", "2024-03-28", "F", "N"),
                                CalenRow(1, 1, "BI", "2024-03-29", "F", "N"),
                                CalenRow(1, 1, "BI", "2025-01-01", "F", "N"),
                                CalenRow(1, 1, "BP", "2024-03-20", "H", "S")}) {
            Store("DtsPGnCalen", row);
        }
    }

    // The verb is simply appended to the path, so a case can send one that does not exist, such as
    // "sum", and check the refusal. The status is left for the caller to assert.
    Reply Ask(const std::string& verb, json body, Who who = Who::Usu1) {
        return Call(*m_app, "POST", "/v1/workdays/" + verb, body, m_tokens[who]);
    }

    // Gives the three key fields that pick a calendar type, always in company 1. Tests merge dates
    // and options into the result; passing 9 as the number names a type that SetUp never stores.
    static json Type(const std::string& ini, int tipc = 1) {
        return {{"cod_empr", 1}, {"ini_tipc", ini}, {"cod_tipc", tipc}};
    }
};

// Expected classification of one date. The two codes are independent: a defaulted BI Saturday is H
// yet N, so it counts as working under tip_dias but not under ind_labo.
struct DayCase {
    const char* name;
    const char* ini;
    const char* date;
    const char* tipDias;
    const char* indLabo;
    // True exactly for the dates that SetUp stores under the same type; the others must come from
    // the weekday default.
    bool stored;
    bool working; // by ind_labo
};

// Dates here must lie in March 2024, because the test finds each day by its day number alone. A
// row whose type is neither BI nor BP would be skipped without being checked.
const DayCase kDayCases[] = {
    {"Saturday defaults to H/N", "BI", "2024-03-02", "H", "N", false, false},
    {"Sunday defaults to D/N", "BI", "2024-03-03", "D", "N", false, false},
    {"Monday defaults to H/S", "BI", "2024-03-04", "H", "S", false, true},
    {"stored holiday on a Wednesday", "BI", "2024-03-13", "F", "N", true, false},
    {"stored working Sunday", "BI", "2024-03-17", "H", "S", true, true},
    {"season weekday defaults to H/N", "BP", "2024-03-04", "H", "N", false, false},
    {"season Saturday defaults to H/N", "BP", "2024-03-02", "H", "N", false, false},
    {"season Sunday defaults to D/N", "BP", "2024-03-03", "D", "N", false, false},
    {"season stored working day", "BP", "2024-03-20", "H", "S", true, true},
};

TEST_P(WorkingDays, DaysOfAMonthAreTheStoredRowOrTheWeekdayDefault) {
    for (const char* ini : {"BI", "BP"}) {
        json body = Type(ini);
        body["from"] = "2024-03-01";
        body["to"] = "2024-03-31";
        const Reply reply = Ask("days", body);
        ASSERT_EQ(reply.status, 200) << reply.body.dump();
        // Asserted before any indexing: the positions computed below are right only if the list
        // holds every day of the month, starting on the 1st.
        ASSERT_EQ(reply.body["days"].size(), 31u) << ini;
        EXPECT_EQ(reply.body["calendar"]["nom_tipc"],
                  std::string(ini) == "BI" ? "GENERAL" : "TEMPORADA");
        // The request names no rule, so this pins ind_labo as the default one.
        EXPECT_EQ(reply.body["working"], "ind_labo");
        for (const DayCase& row : kDayCases) {
            if (std::string(row.ini) != ini) {
                continue;
            }
            SCOPED_TRACE(row.name);
            // Turns the day of the month into a list position: "2024-03-13" gives "13" from offset
            // 8, hence index 12. The fec_cale check then proves that the list is in date order
            // without gaps.
            const int index = std::stoi(std::string(row.date).substr(8)) - 1;
            const json& day = reply.body["days"].at(qv::Index(index));
            EXPECT_EQ(day["fec_cale"], row.date);
            EXPECT_EQ(day["tip_dias"], row.tipDias);
            EXPECT_EQ(day["ind_labo"], row.indLabo);
            EXPECT_EQ(day["stored"], row.stored);
            EXPECT_EQ(day["working"], row.working);
        }
    }
}

// One request and its expected outcome. The fields that do not apply hold a neutral value, an
// empty string or -1, which makes the test pass over that check.
struct CallCase {
    const char* name;
    const char* verb;
    const char* ini;
    // Merged over the type's key fields, so an entry here can also replace one of them, as the
    // case with cod_tipc 9 does.
    json args;
    Who who;
    int status;
    const char* day;     // add/next/prev: the answer's date
    int count;           // count: the answer, -1 when not checked
    // An empty text is found in any message, so the case without a session checks the status and
    // the presence of an error, not its wording.
    const char* message; // an error's message contains it
};

// March 2024 has 21 weekdays; less three stored holidays, plus the working Sunday, that is 19 by
// ind_labo. By tip_dias the 26 days that are not Sundays count, so 26 - 3 + 1 = 24. The limit is
// 36525 days with both ends included: 2000-01-01 to 2099-12-31 is exactly that, and one day more
// is refused.
const CallCase kCallCases[] = {
    {"next after a run of holidays skips them and the weekend",
     "next",
     "BI",
     {{"date", "2024-03-27"}},
     Who::Usu1,
     200,
     "2024-04-01",
     -1,
     ""},
    {"next by business day stops on the Saturday after the holidays",
     "next",
     "BI",
     {{"date", "2024-03-27"}, {"working", "tip_dias"}},
     Who::Usu1,
     200,
     "2024-03-30",
     -1,
     ""},
    {"prev goes back over the holidays",
     "prev",
     "BI",
     {{"date", "2024-04-01"}},
     Who::Usu1,
     200,
     "2024-03-27",
     -1,
     ""},
    {"add across a month end through a leap February",
     "add",
     "BI",
     {{"date", "2024-02-28"}, {"n", 2}},
     Who::Usu1,
     200,
     "2024-03-01",
     -1,
     ""},
    {"add across a year end skips the stored New Year",
     "add",
     "BI",
     {{"date", "2024-12-30"}, {"n", 3}},
     Who::Usu1,
     200,
     "2025-01-03",
     -1,
     ""},
    {"negative n lands on the stored working Sunday",
     "add",
     "BI",
     {{"date", "2024-03-18"}, {"n", -1}},
     Who::Usu1,
     200,
     "2024-03-17",
     -1,
     ""},
    {"negative n steps over the holiday Wednesday",
     "add",
     "BI",
     {{"date", "2024-03-14"}, {"n", -1}},
     Who::Usu1,
     200,
     "2024-03-12",
     -1,
     ""},
    {"negative n across a year start",
     "add",
     "BI",
     {{"date", "2025-01-02"}, {"n", -2}},
     Who::Usu1,
     200,
     "2024-12-30",
     -1,
     ""},
    {"n 0 answers the start even on a Saturday",
     "add",
     "BI",
     {{"date", "2024-03-16"}, {"n", 0}},
     Who::Usu1,
     200,
     "2024-03-16",
     -1,
     ""},
    {"season type: the next working day is the stored one",
     "next",
     "BP",
     {{"date", "2024-03-01"}},
     Who::Usu1,
     200,
     "2024-03-20",
     -1,
     ""},
    {"count inclusive counts both ends",
     "count",
     "BI",
     {{"from", "2024-03-11"}, {"to", "2024-03-17"}},
     Who::Usu1,
     200,
     "",
     5,
     ""},
    {"count exclusive leaves both ends out",
     "count",
     "BI",
     {{"from", "2024-03-11"}, {"to", "2024-03-17"}, {"inclusive", false}},
     Who::Usu1,
     200,
     "",
     3,
     ""},
    {"count of a month by the working-day flag",
     "count",
     "BI",
     {{"from", "2024-03-01"}, {"to", "2024-03-31"}},
     Who::Usu1,
     200,
     "",
     19,
     ""},
    {"count of a month by business-day kind",
     "count",
     "BI",
     {{"from", "2024-03-01"}, {"to", "2024-03-31"}, {"working", "tip_dias"}},
     Who::Usu1,
     200,
     "",
     24,
     ""},
    {"count of one holiday is 0",
     "count",
     "BI",
     {{"from", "2024-03-13"}, {"to", "2024-03-13"}},
     Who::Usu1,
     200,
     "",
     0,
     ""},
    {"count of exactly 100 years is allowed",
     "count",
     "BP",
     {{"from", "2000-01-01"}, {"to", "2099-12-31"}},
     Who::Usu1,
     200,
     "",
     1,
     ""},
    {"an auditor may ask",
     "count",
     "BI",
     {{"from", "2024-03-01"}, {"to", "2024-03-31"}},
     Who::Audi,
     200,
     "",
     19,
     ""},
    {"a span over 100 years names the limit",
     "days",
     "BI",
     {{"from", "2000-01-01"}, {"to", "2100-01-01"}},
     Who::Usu1,
     422,
     "",
     -1,
     "36525 días"},
    {"a season type without working days ahead stops at the limit",
     "next",
     "BP",
     {{"date", "2024-03-21"}},
     Who::Usu1,
     422,
     "",
     -1,
     "36525 días"},
    {"n over the limit",
     "add",
     "BI",
     {{"date", "2024-03-01"}, {"n", 36526}},
     Who::Usu1,
     422,
     "",
     -1,
     "-36525 a 36525"},
    {"to before from",
     "count",
     "BI",
     {{"from", "2024-03-02"}, {"to", "2024-03-01"}},
     Who::Usu1,
     422,
     "",
     -1,
     "anterior"},
    {"a date the calendar lacks",
     "next",
     "BI",
     {{"date", "2023-02-29"}},
     Who::Usu1,
     422,
     "",
     -1,
     "AAAA-MM-DD"},
    {"an unknown working rule",
     "next",
     "BI",
     {{"date", "2024-03-01"}, {"working", "X"}},
     Who::Usu1,
     422,
     "",
     -1,
     "tip_dias"},
    {"a missing date", "add", "BI", {{"n", 1}}, Who::Usu1, 400, "", -1, "Falta la fecha."},
    {"an unknown calendar type is not found",
     "next",
     "BI",
     {{"date", "2024-03-01"}, {"cod_tipc", 9}},
     Who::Usu1,
     404,
     "",
     -1,
     "BI 9"},
    {"an unknown call is not found",
     "sum",
     "BI",
     {{"date", "2024-03-01"}},
     Who::Usu1,
     404,
     "",
     -1,
     "days, count, add"},
    {"a user of another company is refused",
     "next",
     "BI",
     {{"date", "2024-03-01"}},
     Who::Usu2,
     403,
     "",
     -1,
     "empresa 1"},
    {"no session", "next", "BI", {{"date", "2024-03-01"}}, Who::Nobody, 401, "", -1, ""},
};

TEST_P(WorkingDays, CallsAnswerTheirTableOfCases) {
    for (const CallCase& row : kCallCases) {
        SCOPED_TRACE(row.name);
        json body = Type(row.ini);
        // update overwrites keys that already exist, which is what lets a case's own cod_tipc win
        // over the default 1.
        body.update(row.args);
        const Reply reply = Ask(row.verb, body, row.who);
        // A wrong status ends the whole test, so the later rows do not run. Going on would read
        // fields that a reply of the other kind does not carry.
        ASSERT_EQ(reply.status, row.status) << reply.body.dump();
        if (row.status != 200) {
            // The reply is const, and reading an absent key of a const json object is undefined,
            // so the key's presence is asserted first.
            ASSERT_TRUE(reply.body.contains("error")) << reply.body.dump();
            const std::string message = reply.body["error"]["message"];
            EXPECT_NE(message.find(row.message), std::string::npos) << message;
            continue;
        }
        if (*row.day) {
            EXPECT_EQ(reply.body["day"]["fec_cale"], row.day);
            // With n 0 the answer is the start date itself, working or not: 2024-03-16 is a
            // Saturday and comes back unchanged. Any other step must land on a working day.
            if (reply.body["n"] != 0) {
                EXPECT_TRUE(reply.body["day"]["working"].get<bool>());
            }
        }
        if (row.count >= 0) {
            EXPECT_EQ(reply.body["count"], row.count);
        }
    }
}

// The two figures split the count of working days, not the days of the range: 1 + 18 is the 19 of
// the table above. The three stored holidays appear in neither.
TEST_P(WorkingDays, EachAnswerSaysWhetherItsDaysWereStored) {
    json body = Type("BI");
    body.update({{"from", "2024-03-01"}, {"to", "2024-03-31"}});
    Reply reply = Ask("count", body);
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(reply.body["stored"], 1); // the working Sunday
    EXPECT_EQ(reply.body["defaulted"], 18);

    body = Type("BI");
    body.update({{"date", "2024-03-16"}});
    reply = Ask("next", body);
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    // Compares the whole object, so a field added to or dropped from a day's answer fails here.
    // The start is a Saturday and the very next day is the stored Sunday.
    EXPECT_EQ(reply.body["day"], json({{"fec_cale", "2024-03-17"},
                                       {"tip_dias", "H"},
                                       {"ind_labo", "S"},
                                       {"stored", true},
                                       {"working", true}}));
}

// Calls the service directly instead of over HTTP, since the query counter is handed in by pointer
// and is not part of the reply. That is also why it needs a session object and not a token.
TEST_P(WorkingDays, AddOf250WorkingDaysRunsAFewRangeQueries) {
    Database db(ParseDsn(m_db->Dsn()), true);
    const sessions::Session session =
        sessions::Login(db, {}, "x", "USU1", TestDatabase::kServerPassword, "local").session;
    struct Row {
        const char* name;
        const char* date;
        int n;
        const char* expected;
    };
    // Both dates follow from 2024's 262 weekdays. Forward, leaving out 1 and 2 January and the 8
    // weekdays after 19 December gives 252; less three holidays, plus the working Sunday, 250.
    for (const Row& row : {Row{"forward over a year", "2024-01-02", 250, "2024-12-19"},
                           Row{"backward over a year", "2024-12-31", -250, "2024-01-12"}}) {
        SCOPED_TRACE(row.name);
        json body = Type("BI");
        body.update({{"date", row.date}, {"n", row.n}});
        // Declared inside the loop so that each row's count starts afresh.
        workdays::Stats stats;
        const json reply = workdays::Run(db, session, "add", body, &stats);
        EXPECT_EQ(reply["day"]["fec_cale"], row.expected);
        // The type, then the stored days a year at a time.
        EXPECT_GE(stats.queries, 2);
        // One query for the type and one or two for the days, as the 250 steps span 352 calendar
        // days. Reading day by day would take hundreds.
        EXPECT_LE(stats.queries, 3);
    }

    // A season type with no working day ahead walks the whole 100 years before it gives up.
    json body = Type("BP");
    body.update({{"date", "2024-03-21"}});
    workdays::Stats stats;
    EXPECT_THROW(workdays::Run(db, session, "next", body, &stats), ApiError);
    // The counter belongs to the caller, so it can still be read after the throw. Fixed one-year
    // reads would need about 100 queries to cover the span, so this bound also requires wider
    // ranges as the search goes on.
    EXPECT_LE(stats.queries, 8);
}

// The HTTP reply's text, written a day at a time, is byte for byte the whole tree's text, for
// either rule, stored days and defaults alike, and for the calls that are not a list of days.
TEST_P(WorkingDays, TheRepliesTextIsTheWholeAnswersText) {
    Database db(ParseDsn(m_db->Dsn()), true);
    const sessions::Session session =
        sessions::Login(db, {}, "x", "USU1", TestDatabase::kServerPassword, "local").session;
    // Compact output, UTF-8 left unescaped and invalid bytes replaced instead of throwing. The
    // comparison is of bytes, so RunText has to match these same settings.
    const auto dump = [](const json& value) {
        return value.dump(-1, ' ', false, json::error_handler_t::replace);
    };
    for (const char* ini : {"BI", "BP"}) {
        for (const char* rule : {"ind_labo", "tip_dias"}) {
            SCOPED_TRACE(std::string(ini) + " " + rule);
            json body = Type(ini);
            // These 370 days cross two year ends and take in every row that SetUp stores, New Year
            // 2025 included.
            body.update({{"from", "2023-12-30"}, {"to", "2025-01-02"}, {"working", rule}});
            EXPECT_EQ(workdays::RunText(db, session, "days", body),
                      dump(workdays::Run(db, session, "days", body)));
            EXPECT_EQ(workdays::RunText(db, session, "count", body),
                      dump(workdays::Run(db, session, "count", body)));
        }
    }
    // A list of a single day, where the first element is also the last and no separator may be
    // written.
    json one = Type("BI");
    one.update({{"from", "2024-03-13"}, {"to", "2024-03-13"}});
    EXPECT_EQ(workdays::RunText(db, session, "days", one),
              dump(workdays::Run(db, session, "days", one)));
    // An unknown type must raise the error out of RunText itself, not come back as text.
    json missing = Type("BI", 9);
    missing.update({{"from", "2024-03-13"}, {"to", "2024-03-14"}});
    EXPECT_THROW(workdays::RunText(db, session, "days", missing), ApiError);
}

// Runs every test of the suite once per engine, so the expected values have to hold on both.
INSTANTIATE_TEST_SUITE_P(Backends, WorkingDays, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         qv::testing::EngineParamName);

} // namespace
