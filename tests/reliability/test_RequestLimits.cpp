// What one request may ask of the server, over real HTTP on both engines: a company's local
// rules and each rule's size, the types times years of one fill, the rows of one apply, and the
// values a name or a flag may carry. Each refusal names its limit and leaves the data as it was;
// under the largest requests the bounds allow, a well-behaved client is still served.
#include "RelKnobs.h"
#include "ReliabilitySupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

using namespace qgn::reliability;

namespace {

// For the load test, which has no fixture; the tests of the fixture reach the same path through
// Holidays().
constexpr const char* kRuleSave = "/v1/holidays/local-rule-save";

// A rule of n explicit dates, one a day from 1 January 1900.
json DatesRule(const std::string& id, int n) {
    // Counting in days lets the calendar handle month ends and leap years: 500 dates run from
    // 1900-01-01 to 1901-05-15. At some 13 bytes a date, 500 of them stay far below 16 KB, while
    // 2000 go beyond it.
    json dates = json::array();
    const std::chrono::sys_days first{std::chrono::year{1900} / 1 / 1};
    for (int i = 0; i < n; ++i) {
        const std::chrono::year_month_day day{first + std::chrono::days{i}};
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                      static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
        dates.push_back(text);
    }
    return {{"id", id}, {"name", "Fechas " + id}, {"dates", std::move(dates)}};
}

// The smallest rule the tests use, valid as it stands; a case spoils its id or its name and leaves
// the rest right, so that the refusal has one cause.
json FixedRule(const std::string& id, const std::string& name = "Fiesta") {
    return {{"id", id}, {"name", name}, {"fixed", "06-15"}};
}

// The key of a calendar type of company 1, which callers extend with the fields of their own
// request.
json Type(int tipc) {
    return {{"cod_empr", 1}, {"ini_tipc", "BI"}, {"cod_tipc", tipc}};
}

class RequestLimits : public ::testing::TestWithParam<Engine> {
protected:
    // The order matters: the client needs the port of a running server, and the first type can be
    // added only with the token of a login. Type 1 is there for every test, since Preview() and
    // the day file export refer to it.
    void SetUp() override {
        if (GetParam() == Engine::Postgres) {
            QV_REQUIRE_PG();
        }
        m_server = std::make_unique<LiveServer>(GetParam());
        m_client = std::make_unique<Client>(m_server->Port());
        m_token = m_client->Login("USU1");
        ASSERT_FALSE(m_token.empty());
        AddType(1);
    }

    // The ASSERT ends this helper and not the test that called it; the failure is still recorded,
    // but the caller goes on.
    void AddType(int tipc, const std::string& name = "GENERAL") {
        const HttpReply reply =
            m_client->Post("/v1/providers/DtsPGnTipca/apply",
                           {{"op", "insert"}, {"values", TipcaRow(1, tipc, "BI", name)}}, m_token);
        ASSERT_EQ(reply.status, 200) << reply.raw;
    }

    HttpReply Holidays(const std::string& call, const json& body) {
        return m_client->Post("/v1/holidays/" + call, body, m_token);
    }

    // The ids of company 1's local rules, in the server's order.
    std::string RuleIds() {
        // Each id is followed by a space, so a single rule "justas" gives "justas " and a company
        // without rules gives an empty string. The tests compare against exactly that form.
        const HttpReply reply = Holidays("local-rules", {{"cod_empr", 1}});
        EXPECT_EQ(reply.status, 200) << reply.raw;
        std::string ids;
        for (const json& rule : reply.body["rules"]) {
            ids += rule["id"].get<std::string>() + " ";
        }
        return ids;
    }

    // Asks for ten years from 2025 for type 1. The flag decides whether the company's local rules
    // take part, and the apply test reuses the body with rows added.
    json Preview(bool localRules) {
        json body = Type(1);
        body.update(
            {{"year", 2025}, {"years", 10}, {"country", "CO"}, {"local_rules", localRules}});
        return body;
    }

    // Declared before the client so that it is destroyed after it.
    std::unique_ptr<LiveServer> m_server;
    std::unique_ptr<Client> m_client;
    std::string m_token;
};

struct Refusal {
    const char* name;
    json rule;
    // A part of the expected message, not the whole: it is searched for inside the reply's error
    // text.
    const char* says;
};

TEST_P(RequestLimits, ALocalRuleBeyondItsBoundsIsRefusedWithTheLimit) {
    json overrides = json::array();
    // Both ends are included, so 1600 to 2100 makes 501 entries, one over the bound. Written
    // compactly they take about 13 KB, below the 16 KB a rule may have, so it is the number of
    // years that is refused and not the size.
    for (int year = 1600; year <= 2100; ++year) {
        overrides.push_back({{"year", year}, {"date", nullptr}});
    }
    // The name alone is exactly 17 KB and the rest of the rule adds a few bytes, which is why the
    // message, rounding up, speaks of 18 KB.
    json longName = FixedRule("larga", std::string(17 * 1024, 'x'));
    json manyYears = FixedRule("anios");
    manyYears["overrides"] = overrides;
    // The rule with the huge id expects a message that goes from "La regla local" straight to its
    // size: an id of 20000 characters must not be sent back in the error.
    const Refusal cases[] = {
        {"more dates than a rule holds", DatesRule("muchas", 501), "como mucho 500 fechas"},
        {"a text larger than a rule holds", longName,
         "La regla local «larga» ocupa 18 KB; una regla local admite como mucho 16 KB"},
        {"an id as large as the bound, not repeated in the message",
         FixedRule(std::string(20000, 'a')), "La regla local ocupa 20 KB; una regla local"},
        {"more years with another date than a rule holds", manyYears,
         "años con otra fecha; una regla local admite como mucho 500"},
        {"a line break in the name", FixedRule("salto", "Fiesta\nmayor"), "caracteres de control"},
        {"an escape in the name", FixedRule("escape", "Fiesta\x1b[2J"), "caracteres de control"},
        {"a tab in the name", FixedRule("tab", "Fiesta\tmayor"), "caracteres de control"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpReply reply = Holidays("local-rule-save", {{"cod_empr", 1}, {"rule", c.rule}});
        EXPECT_EQ(reply.status, 422) << reply.raw.substr(0, 300);
        EXPECT_NE(reply.body["error"]["message"].get<std::string>().find(c.says), std::string::npos)
            << reply.raw.substr(0, 300);
    }
    // Checked after all the refusals, so one rule stored in spite of its 422 would show here.
    EXPECT_EQ(RuleIds(), "");
    // Exactly 500 dates are accepted, which with the 501 refused above fixes the bound from both
    // sides.
    const HttpReply atTheBound =
        Holidays("local-rule-save", {{"cod_empr", 1}, {"rule", DatesRule("justas", 500)}});
    EXPECT_EQ(atTheBound.status, 200) << atTheBound.raw.substr(0, 300);
    EXPECT_EQ(RuleIds(), "justas ");
}

TEST_P(RequestLimits, ACompanyHoldsAtMostItsLocalRules) {
    // Fills the company to its bound with the ids r-000 to r-099. Each save must succeed, or the
    // next one would not be the hundred and first.
    for (int i = 0; i < 100; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "r-%03d", i);
        const HttpReply reply =
            Holidays("local-rule-save", {{"cod_empr", 1}, {"rule", FixedRule(id)}});
        ASSERT_EQ(reply.status, 200) << reply.raw.substr(0, 300);
    }
    // A new id on a full company is what gets refused; the same request is repeated at the end,
    // once there is room, and then succeeds.
    HttpReply reply = Holidays("local-rule-save", {{"cod_empr", 1}, {"rule", FixedRule("otra")}});
    EXPECT_EQ(reply.status, 422) << reply.raw.substr(0, 300);
    EXPECT_NE(reply.body["error"]["message"].get<std::string>().find(
                  "ya tiene 100 reglas locales, las que admite como mucho"),
              std::string::npos)
        << reply.raw.substr(0, 300);
    // At the bound a rule is still replaced, and one more fits once one is deleted.
    reply = Holidays("local-rule-save", {{"cod_empr", 1}, {"rule", FixedRule("r-000", "Otra")}});
    EXPECT_EQ(reply.status, 200) << reply.raw.substr(0, 300);
    reply = Holidays("local-rule-delete", {{"cod_empr", 1}, {"id", "r-099"}});
    EXPECT_EQ(reply.status, 200) << reply.raw.substr(0, 300);
    reply = Holidays("local-rule-save", {{"cod_empr", 1}, {"rule", FixedRule("otra")}});
    EXPECT_EQ(reply.status, 200) << reply.raw.substr(0, 300);
    // The replacement left the count at 100, the deletion took it to 99 and this save brought it
    // back, as the list in the reply shows.
    EXPECT_EQ(reply.body["rules"].size(), 100u);
}

// A rule stored before its bounds existed (straight into the table, as an older server let a
// writer) is refused by name when a preview would evaluate it, not read for every request.
TEST_P(RequestLimits, ARuleStoredBeyondTheBoundsIsRefusedRatherThanEvaluated) {
    const std::string text = DatesRule("vieja", 2000).dump();
    // Makes sure the prepared rule really is over the size bound; otherwise the refusal expected
    // below would have no cause.
    ASSERT_GT(text.size(), 16u * 1024);
    // The rule's text goes into the SQL literal as it is, which works because its id, name and
    // dates contain no single quote.
    Scalar(m_server->Dsn(), "insert into qgn_local_rules (cod_empr, rule_id, rule_text, act_usua, "
                            "act_hora) values (1, 'vieja', '" +
                                text + "', 'USU1', '2025-01-01 00:00:00')");
    HttpReply reply = Holidays("preview", Preview(true));
    EXPECT_EQ(reply.status, 422) << reply.raw.substr(0, 300);
    // The expected size is rounded up to whole KB: the 2000 dates make a text of about 26000
    // bytes, and adding 1023 before dividing by 1024 gives 26 where plain division would give 25.
    EXPECT_NE(reply.body["error"]["message"].get<std::string>().find(
                  "La regla local «vieja» ocupa " + std::to_string((text.size() + 1023) / 1024) +
                  " KB; una regla local admite como mucho 16 KB"),
              std::string::npos)
        << reply.raw.substr(0, 300);
    // With local rules left out the same preview succeeds, so the oversized rule stands in the way
    // only of requests that would use it.
    reply = Holidays("preview", Preview(false));
    EXPECT_EQ(reply.status, 200) << reply.raw.substr(0, 300);
    // Deleting must work on a rule that can no longer be evaluated, since that is how the company
    // gets its previews back, as the last line checks.
    reply = Holidays("local-rule-delete", {{"cod_empr", 1}, {"id", "vieja"}});
    EXPECT_EQ(reply.status, 200) << reply.raw.substr(0, 300);
    EXPECT_EQ(Holidays("preview", Preview(true)).status, 200);
}

TEST_P(RequestLimits, OneFillOrApplyWritesAtMostItsBound) {
    json types = json::array();
    // Types 2 to 42 are 41, and 41 types by 10 years make 410, just over the 400 allowed. They are
    // all created first, so the refusal cannot be about a missing type.
    for (int tipc = 2; tipc <= 42; ++tipc) {
        AddType(tipc, "T" + std::to_string(tipc));
        types.push_back({{"ini_tipc", "BI"}, {"cod_tipc", tipc}});
    }
    // Taken after the types are added and compared after both refusals, so any row written by
    // either the fill or the apply would show.
    const std::string before = Snapshot(m_server->Dsn());
    HttpReply reply =
        Holidays("fill", {{"cod_empr", 1}, {"year", 2025}, {"years", 10}, {"types", types}});
    EXPECT_EQ(reply.status, 422) << reply.raw.substr(0, 300);
    EXPECT_NE(reply.body["error"]["message"].get<std::string>().find(
                  "como mucho 400 años de tipos de calendario (tipos por años) de una vez; se "
                  "pidieron 41 tipos por 10 años"),
              std::string::npos)
        << reply.raw.substr(0, 300);

    json rows = json::array();
    // One row over the 3660 allowed. They all repeat the same date, as the number of rows is what
    // this request tests.
    for (int i = 0; i < 3661; ++i) {
        rows.push_back({{"date", "2025-01-01"}});
    }
    json apply = Preview(false);
    apply["rows"] = rows;
    reply = Holidays("apply", apply);
    EXPECT_EQ(reply.status, 422) << reply.raw.substr(0, 300);
    EXPECT_NE(reply.body["error"]["message"].get<std::string>().find(
                  "Se aplican como mucho 3660 filas de una vez"),
              std::string::npos)
        << reply.raw.substr(0, 300);
    EXPECT_EQ(Snapshot(m_server->Dsn()), before);

    // At the bound the fill is written whole: 40 types of ten years.
    types.erase(types.end() - 1);
    // With the last type removed, 40 types by 10 years are exactly 400.
    reply = Holidays("fill", {{"cod_empr", 1}, {"year", 2025}, {"years", 10}, {"types", types}});
    ASSERT_EQ(reply.status, 200) << reply.raw.substr(0, 300);
    // The years 2025 to 2034 hold 3652 days, ten times 365 plus the leap days of 2028 and 2032, so
    // 40 types need 146080 rows. A fill cut short would give fewer.
    EXPECT_EQ(Scalar(m_server->Dsn(), "select count(*) from gn_calen where cod_empr = 1"),
              std::to_string(40 * 3652));
}

// Values of the wrong kind or with characters no name may hold are refused as the client's
// mistake, with nothing stored.
TEST_P(RequestLimits, NamesWithControlCharactersAndFlagsOfTheWrongKindAreRefused) {
    // A line break, a tab, an escape and the delete character, which lies apart from the others at
    // the top of the ASCII range and so needs its own case.
    for (const std::string name : {"LINEA\nDOS", "TAB\tX", "ESC\x1b[2J", "DEL\x7f"}) {
        SCOPED_TRACE(name);
        const HttpReply reply =
            m_client->Post("/v1/providers/DtsPGnTipca/apply",
                           {{"op", "insert"}, {"values", TipcaRow(1, 7, "BI", name)}}, m_token);
        EXPECT_EQ(reply.status, 422) << reply.raw;
        EXPECT_NE(reply.body["error"]["message"].get<std::string>().find("caracteres de control"),
                  std::string::npos)
            << reply.raw;
        // The same names are tried as a change to type 1, because an insert and an update could be
        // checked in different places.
        const HttpReply renamed =
            m_client->Post("/v1/providers/DtsPGnTipca/apply",
                           {{"op", "update"},
                            {"key", TipcaKey(1, 1, "BI")},
                            {"values", {{"nom_tipc", name}, {"act_usua", "USU1"}}}},
                           m_token);
        EXPECT_EQ(renamed.status, 422) << renamed.raw;
    }
    // Type 1 still has the name given by SetUp() and type 7 was never created, so neither way of
    // writing left anything behind.
    EXPECT_EQ(Scalar(m_server->Dsn(), "select nom_tipc from gn_tipca where cod_empr = 1 and "
                                      "cod_tipc = 1"),
              "GENERAL");
    EXPECT_EQ(Scalar(m_server->Dsn(), "select count(*) from gn_tipca where cod_tipc = 7"), "0");

    // A text, a number, a list and an object: none is a JSON boolean, and the number 1 is not
    // taken for true either.
    for (const json& flag : {json("sí"), json(1), json::array(), json::object()}) {
        SCOPED_TRACE(flag.dump());
        json body = Type(1);
        // The type and the dates are valid, which leaves the flag as the one thing wrong. It is
        // refused with 400, unlike the 422 given for names and bounds, and the message names the
        // field.
        body.update({{"from", "2025-01-01"}, {"to", "2025-01-31"}, {"defaults", flag}});
        const HttpReply reply = m_client->Post("/v1/dayfiles/export", body, m_token);
        EXPECT_EQ(reply.status, 400) << reply.raw;
        EXPECT_EQ(reply.body["error"]["message"],
                  "El valor de defaults debe ser verdadero o falso.");
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, RequestLimits,
                         ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         qv::testing::EngineParamName);

// Takes the values by copy because it sorts them, so the caller's list keeps its order.
double Percentile(std::vector<double> values, double q) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // The index is q times the count, rounded down and held to the last element: of 200 values,
    // 0.99 takes index 198. A q of 1.0 would point one past the end and so gives the maximum,
    // which is how the longest fill is printed.
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(q * static_cast<double>(values.size())))];
}

// The largest requests the bounds allow, side by side for a few seconds: a writer filling 40
// types for ten years at a time, and previews evaluating 100 local rules of 500 dates each for
// ten years. A client logging in and reading its types meanwhile gets every answer. The soak
// script runs it longer (QV_REL_LIMITS_SECONDS, QV_REL_LIMITS_FILLS).
TEST(RequestLimitsLoad, AWellBehavedClientIsServedUnderTheLargestAllowedRequests) {
    // Uses its own server instead of the fixture, and runs on Sqlite alone.
    LiveServer server(Engine::Sqlite);
    Client setup(server.Port());
    const std::string token = setup.Login("USU1");
    ASSERT_FALSE(token.empty());
    json types = json::array();
    // Forty types by ten years is the 400 that one fill may ask for, so every fill below is as
    // large as allowed.
    for (int tipc = 1; tipc <= 40; ++tipc) {
        const HttpReply reply = setup.Post(
            "/v1/providers/DtsPGnTipca/apply",
            {{"op", "insert"}, {"values", TipcaRow(1, tipc, "BI", "T" + std::to_string(tipc))}},
            token);
        ASSERT_EQ(reply.status, 200) << reply.raw;
        types.push_back({{"ini_tipc", "BI"}, {"cod_tipc", tipc}});
    }
    // One hundred rules of 500 dates reach both bounds at once, for the company and for each rule,
    // so each preview has as much to evaluate as these two allow.
    for (int i = 0; i < 100; ++i) {
        const HttpReply reply = setup.Post(
            kRuleSave, {{"cod_empr", 1}, {"rule", DatesRule("r-" + std::to_string(i), 500)}},
            token);
        ASSERT_EQ(reply.status, 200) << reply.raw.substr(0, 300);
    }

    const int seconds = Knob("QV_REL_LIMITS_SECONDS", 3);
    // Each fill adds some 25 MB of days and history: a longer run stops filling at this count
    // and goes on with the previews.
    const int fills = Knob("QV_REL_LIMITS_FILLS", 4);
    // Shared by all the threads, hence atomic. From the start of the first thread to the joins no
    // ASSERT may be added: returning early would destroy threads still running and end the whole
    // program.
    std::atomic<bool> stop{false};
    std::atomic<int> attacks{0};
    std::atomic<int> refusedAttacks{0};
    std::vector<std::thread> attackers;
    // Needs no lock: the writer is the one thread that adds to it, and it is read after that
    // thread has been joined.
    std::vector<double> fillTimes;
    attackers.emplace_back([&] {
        Client writer(server.Port(), 60);
        // Each turn takes the next decade, so a fill meets no days written by an earlier one. The
        // quotient is the number of fills already done: with 4 allowed, the years 2030, 2040, 2050
        // and 2060 are filled and 2070 ends the loop. The limit of 9999 keeps the years to four
        // digits.
        for (int year = 2030; !stop && year + 9 <= 9999 && (year - 2030) / 10 < fills; year += 10) {
            const auto start = std::chrono::steady_clock::now();
            const HttpReply reply = writer.Post(
                "/v1/holidays/fill",
                {{"cod_empr", 1}, {"year", year}, {"years", 10}, {"types", types}}, token);
            fillTimes.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
            ++attacks;
            // The comparison adds 1 for any answer other than 200 and 0 otherwise.
            refusedAttacks += reply.status != 200;
        }
    });
    for (int i = 0; i < 6; ++i) {
        // Each reader has a client of its own and shares only the token, which nobody changes. Its
        // previews start in 1900, where the dates of the local rules fall, so the rules have days
        // to apply to.
        attackers.emplace_back([&] {
            Client reader(server.Port(), 60);
            while (!stop) {
                const HttpReply reply = reader.Post("/v1/holidays/preview",
                                                    {{"cod_empr", 1},
                                                     {"ini_tipc", "BI"},
                                                     {"cod_tipc", 1},
                                                     {"year", 1900},
                                                     {"years", 10},
                                                     {"country", "CO"},
                                                     {"local_rules", true}},
                                                    token);
                ++attacks;
                refusedAttacks += reply.status != 200;
            }
        });
    }

    std::vector<double> waits;
    int failures = 0;
    Client client(server.Port(), 10);
    // Counted from here, after the setup and the start of the threads, so the time spent creating
    // types and rules does not shorten the load.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        const auto start = std::chrono::steady_clock::now();
        // Logs in anew on every turn, so each measured wait covers a password check as well as a
        // read. It uses another user and reads company 2, while the heavy requests work on company
        // 1.
        const std::string session = client.Login("USU2");
        const HttpReply read = client.Post(
            "/v1/providers/DtsPGnTipca/records",
            {{"params", {Param("CODEMPR", "smallint", 2), Param("INITIPC", "string", "BI")}}},
            session);
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        // A failed turn is counted and left out of the waits, so the printed percentiles describe
        // answered requests only.
        if (session.empty() || read.status != 200) {
            ++failures;
        } else {
            waits.push_back(took.count());
        }
    }
    // The threads look at the flag between requests, so the joins wait for those under way to
    // finish; the counts and fill times are final after that.
    stop = true;
    for (std::thread& attacker : attackers) {
        attacker.join();
    }
    std::printf("[ figures ] well-behaved client under the largest allowed requests for %d s: "
                "%zu answers, p50 %.0f ms, p99 %.0f ms, %d failures; %d large requests, of "
                "them %zu fills of %.0f ms at most\n",
                seconds, waits.size(), Percentile(waits, 0.5), Percentile(waits, 0.99), failures,
                attacks.load(), fillTimes.size(), Percentile(fillTimes, 1.0));
    // The times are printed but not judged, as they depend on the machine; what must hold is that
    // every turn was answered.
    EXPECT_EQ(failures, 0);
    // Without this, a run in which no turn was measured would pass as having no failures.
    EXPECT_FALSE(waits.empty());
    EXPECT_EQ(refusedAttacks, 0) << "the largest allowed requests are served";
}

} // namespace
