// Who may touch what, over real HTTP on both engines: a matrix of companies, roles, providers and
// operations, forged company codes in parameters, keys and values, and every writing path taken
// by an audit user. Every refusal leaves the database as it was.
#include "ReliabilitySupport.h"

#include <gtest/gtest.h>

using namespace qgn::reliability;

namespace {

// `name` labels a failure, but NoUserReachesAnotherCompany also compares it to pick out one case
// of Smuggled(), so that text must stay the same in both places.
struct Attempt {
    std::string name;
    std::string path;
    json body;
};

// Every way to read or write one company's calendar data, aimed at `empr`. `stamp` is the
// session's user, so that only the company (or the role) is what the server can refuse.
std::vector<Attempt> AttemptsOn(int empr, const std::string& stamp) {
    // Updates and deletes aim at type 1 and 2024-03-01, which Seed() stores for companies 1, 2 and
    // 3, so there a refusal concerns a row that exists. Inserts use type 9 and 2024-03-05, which
    // are not seeded, so one that got through would show in the snapshot. The last attempt passes
    // the company as an argument of an SQL statement, not as a field of a key or row.
    const std::string calen = "/v1/providers/DtsPGnCalen/apply";
    const std::string tipca = "/v1/providers/DtsPGnTipca/apply";
    return {
        {"insert type", tipca, {{"op", "insert"}, {"values", TipcaRow(empr, 9, "BI", "X", stamp)}}},
        {"update type",
         tipca,
         {{"op", "update"},
          {"key", TipcaKey(empr, 1, "BI")},
          {"values", {{"nom_tipc", "CAMBIO"}, {"act_usua", stamp}}}}},
        {"delete type", tipca, {{"op", "delete"}, {"key", TipcaKey(empr, 1, "BI")}}},
        {"insert day",
         calen,
         {{"op", "insert"}, {"values", CalenRow(empr, 1, "BI", "2024-03-05", "F", "N", stamp)}}},
        {"update day",
         calen,
         {{"op", "update"},
          {"key", CalenKey(empr, 1, "BI", "2024-03-01")},
          {"values", {{"tip_dias", "F"}, {"act_usua", stamp}}}}},
        {"delete day", calen, {{"op", "delete"}, {"key", CalenKey(empr, 1, "BI", "2024-03-01")}}},
        {"delete days by statement",
         "/v1/methods/EjecutarSQL",
         {{"args",
           {"delete from gn_calen where cod_empr = :CODEMPR and ini_tipc = :INITIPC and cod_tipc "
            "= :CODTIPC",
            empr, "BI", 1}}}},
    };
}

// Writes that start from one's own company and smuggle another into the change.
std::vector<Attempt> Smuggled(int own, int other, const std::string& stamp) {
    // In the two moves the key names the user's own row and the other company stands only in the
    // values, so checking the key alone would not stop them. The last case keeps the company and
    // changes the stamp: USU1 signs as USU2, and anyone else signs as USU1.
    const std::string calen = "/v1/providers/DtsPGnCalen/apply";
    return {
        {"move own day to another company",
         calen,
         {{"op", "update"},
          {"key", CalenKey(own, 1, "BI", "2024-03-01")},
          {"values", {{"cod_empr", other}, {"act_usua", stamp}}}}},
        {"move own type to another company",
         "/v1/providers/DtsPGnTipca/apply",
         {{"op", "update"},
          {"key", TipcaKey(own, 1, "BI")},
          {"values", {{"cod_empr", other}, {"act_usua", stamp}}}}},
        {"another company's code beside one's own key",
         calen,
         {{"op", "insert"},
          {"values", CalenRow(own, 1, "BI", "2024-03-09", "F", "N", stamp)},
          {"key", CalenKey(other, 1, "BI", "2024-03-09")}}},
        {"another user's stamp",
         calen,
         {{"op", "update"},
          {"key", CalenKey(own, 1, "BI", "2024-03-01")},
          {"values", {{"tip_dias", "F"}, {"act_usua", stamp == "USU1" ? "USU2" : "USU1"}}}}},
    };
}

class Access : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        if (GetParam() == Engine::Postgres) {
            QV_REQUIRE_PG();
        }
        // The client needs the port, which is known once the server exists.
        m_server = std::make_unique<LiveServer>(GetParam());
        m_client = std::make_unique<Client>(m_server->Port());
        // All three users share one connection; the token sent with a request decides whose it is.
        m_tokens["USU1"] = m_client->Login("USU1");
        m_tokens["USU2"] = m_client->Login("USU2");
        m_tokens["AUDI"] = m_client->Login("AUDI");
        // Stops here on a refused login, which would otherwise surface later as a wrong status
        // with its cause hidden.
        for (const auto& [user, token] : m_tokens) {
            ASSERT_FALSE(token.empty()) << user;
        }
        // The rows are stored through the server by a user who may write to that company, which is
        // why company 2 needs USU2.
        Seed("USU1", 1);
        Seed("USU1", 3);
        Seed("USU2", 2);
    }

    void Seed(const std::string& user, int empr) {
        // The type is stored first, then the day that belongs to it.
        for (const auto& [path, values] :
             {std::pair{std::string("/v1/providers/DtsPGnTipca/apply"),
                        TipcaRow(empr, 1, "BI", "GENERAL", user)},
              std::pair{std::string("/v1/providers/DtsPGnCalen/apply"),
                        CalenRow(empr, 1, "BI", "2024-03-01", "H", "S", user)}}) {
            const HttpReply reply =
                m_client->Post(path, {{"op", "insert"}, {"values", values}}, m_tokens[user]);
            // A failed ASSERT returns from Seed() alone, so SetUp() carries on, but GoogleTest
            // records the fatal failure and does not run the test body.
            ASSERT_EQ(reply.status, 200) << reply.raw;
        }
    }

    // Members are destroyed in reverse order, so the client goes before the server it is connected
    // to.
    std::unique_ptr<LiveServer> m_server;
    std::unique_ptr<Client> m_client;
    // Tokens by user name. Looking up a name that did not log in with operator[] would add an
    // empty token.
    std::map<std::string, std::string> m_tokens;
};

// Six pairs with seven attempts each make 42 refusals. The three smuggling rounds add three each,
// since one of their four cases is accepted, so a full pass prints 51.
TEST_P(Access, NoUserReachesAnotherCompany) {
    // user, a company the user may not use; 99 is no company at all.
    const std::vector<std::pair<std::string, int>> matrix = {
        {"USU1", 2}, {"USU1", 99}, {"USU2", 1}, {"USU2", 3}, {"AUDI", 2}, {"AUDI", 3}};
    const std::string before = Snapshot(m_server->Dsn());
    int refused = 0;
    for (const auto& [user, empr] : matrix) {
        for (const Attempt& attempt : AttemptsOn(empr, user)) {
            SCOPED_TRACE(user + " on company " + std::to_string(empr) + ": " + attempt.name);
            const HttpReply reply = m_client->Post(attempt.path, attempt.body, m_tokens[user]);
            EXPECT_EQ(reply.status, 403) << reply.raw;
            // The code is checked beside the status, so a 403 given with another error code fails
            // too.
            EXPECT_EQ(reply.body["error"]["code"], "forbidden") << reply.raw;
            refused += reply.status == 403;
        }
        // Reads of another company give no rows, as a company with no data would.
        const std::vector<std::pair<std::string, json>> reads = {
            {"DtsPGnTipca", {Param("CODEMPR", "smallint", empr), Param("INITIPC", "string", "BI")}},
            {"DtsPGnCalen",
             {Param("CODEMPR", "smallint", empr), Param("INITIPC", "string", "BI"),
              Param("CODTIPC", "smallint", 1)}},
            {"DtssPGnCalenMes",
             {Param("PSM_COD_EMPR", "smallint", empr), Param("PST_INI_TIPC", "string", "BI"),
              Param("PSM_COD_TIPC", "smallint", 1), Param("PDT_FEC_INIC", "date", "2024-01-01"),
              Param("PDT_FEC_FINA", "date", "2024-12-31")}},
            {"DtsPGnCalen",
             {Param("CODEMPR", "string", std::to_string(empr)), Param("INITIPC", "string", "BI"),
              Param("CODTIPC", "smallint", 1)}},
        };
        // The last read sends the company code as a string instead of a smallint, to show that the
        // restriction does not depend on the type the client declares.
        for (const auto& [provider, params] : reads) {
            SCOPED_TRACE(user + " reads " + provider + " of " + std::to_string(empr));
            const HttpReply reply = m_client->Post("/v1/providers/" + provider + "/records",
                                                   {{"params", params}}, m_tokens[user]);
            ASSERT_EQ(reply.status, 200) << reply.raw;
            EXPECT_TRUE(reply.body["rows"].empty()) << reply.raw;
        }
        // Here a row may come back, provided its first column is null: an SQL maximum over no rows
        // is one row holding null. Companies 2 and 3 do hold type 1, so a leak would show as a
        // number.
        const HttpReply max = m_client->Post(
            "/v1/providers/DtsPMaxCodTipc/records",
            {{"params", {Param("CODEMPR", "smallint", empr), Param("INITIPC", "string", "BI")}}},
            m_tokens[user]);
        ASSERT_EQ(max.status, 200) << max.raw;
        for (const json& row : max.body["rows"]) {
            EXPECT_TRUE(row[0].is_null()) << max.raw;
        }
        // This request carries no parameters, so the server has to derive the restriction from the
        // session. Rows of the user's own companies are fine; only the forbidden code must be
        // absent.
        const HttpReply all =
            m_client->Post("/v1/providers/DtsPQBE/records", json::object(), m_tokens[user]);
        for (const json& row : all.body["rows"]) {
            EXPECT_NE(row[0], empr) << all.raw;
        }
    }
    // USU1 has two companies, so each serves once as the starting point. The target in each round
    // is a company that the user may not use.
    for (const auto& [user, own, other] :
         {std::tuple{"USU1", 1, 2}, std::tuple{"USU1", 3, 2}, std::tuple{"USU2", 2, 1}}) {
        for (const Attempt& attempt : Smuggled(own, other, user)) {
            SCOPED_TRACE(std::string(user) + ": " + attempt.name);
            const HttpReply reply = m_client->Post(attempt.path, attempt.body, m_tokens[user]);
            if (attempt.name == "another company's code beside one's own key") {
                // An insert takes its key from its values: the stray key is not read, and the
                // row lands in the user's own company; it is removed again.
                EXPECT_EQ(reply.status, 200) << reply.raw;
                EXPECT_EQ(
                    m_client
                        ->Post("/v1/providers/DtsPGnCalen/apply",
                               {{"op", "delete"}, {"key", CalenKey(own, 1, "BI", "2024-03-09")}},
                               m_tokens[user])
                        .status,
                    200);
                // Skips the 403 check and the count below, which are for refused writes.
                continue;
            }
            EXPECT_EQ(reply.status, 403) << reply.raw;
            refused += reply.status == 403;
        }
    }
    // Holds only if the refused writes left no trace and the one accepted insert was removed in
    // each round.
    EXPECT_EQ(Snapshot(m_server->Dsn()), before);
    std::printf("[ figures ] %s other companies: %d writes refused, every read empty, database "
                "unchanged\n",
                EngineName(GetParam()).c_str(), refused);
}

TEST_P(Access, AnotherCompanysRowAnswersLikeNoSuchRow) {
    // Company 2 holds the row, company 98 does not exist: USU1 must not learn which is which.
    for (const char* op : {"update", "delete"}) {
        // Both keys name company 2, which USU1 may not use: 2024-03-01 is seeded there and
        // 1999-03-01 is not. If the answers differed, USU1 could find out which days company 2 has
        // stored.
        SCOPED_TRACE(op);
        json there = {{"op", op}, {"key", CalenKey(2, 1, "BI", "2024-03-01")}};
        json nowhere = {{"op", op}, {"key", CalenKey(2, 1, "BI", "1999-03-01")}};
        if (std::string(op) == "update") {
            // Both bodies get the same values, so the date in the key is the only difference
            // between the two requests.
            there["values"] = nowhere["values"] = {{"tip_dias", "F"}, {"act_usua", "USU1"}};
        }
        const HttpReply a =
            m_client->Post("/v1/providers/DtsPGnCalen/apply", there, m_tokens["USU1"]);
        const HttpReply b =
            m_client->Post("/v1/providers/DtsPGnCalen/apply", nowhere, m_tokens["USU1"]);
        EXPECT_EQ(a.status, b.status);
        // The whole text is compared, since a different message under the same status would also
        // give the row away.
        EXPECT_EQ(a.raw, b.raw);
    }
}

// Aimed at company 1, which AUDI may read, so that the role is what gets refused and not the
// company. Seven attempts from AttemptsOn() and five inserts through other providers make twelve
// paths.
TEST_P(Access, AnAuditUserWritesNothingOnAnyPath) {
    const std::string before = Snapshot(m_server->Dsn());
    std::vector<Attempt> paths = AttemptsOn(1, "AUDI");
    for (const char* provider :
         {"DtsPMaxCodTipc", "DtsPQBE", "DtssPGnCalenMes", "DtsPBorrarCal", "DtsPTemporal"}) {
        // Each provider gets the same well-formed day row. The answer must be the role's 403, not
        // some other error about the provider or the row.
        paths.push_back(
            {std::string("insert through ") + provider,
             std::string("/v1/providers/") + provider + "/apply",
             {{"op", "insert"}, {"values", CalenRow(1, 1, "BI", "2024-03-07", "F", "N", "AUDI")}}});
    }
    int refused = 0;
    for (const Attempt& attempt : paths) {
        SCOPED_TRACE(attempt.name);
        const HttpReply reply = m_client->Post(attempt.path, attempt.body, m_tokens["AUDI"]);
        EXPECT_EQ(reply.status, 403) << reply.raw;
        refused += reply.status == 403;
    }
    // The same paths are open to a writer of the company, so the refusals are the role's.
    const HttpReply writer = m_client->Post(
        "/v1/providers/DtsPGnCalen/apply",
        {{"op", "insert"}, {"values", CalenRow(1, 1, "BI", "2024-03-05", "F", "N", "USU1")}},
        m_tokens["USU1"]);
    // This is the day whose insert AUDI was refused above; the request differs only in its user
    // and stamp.
    EXPECT_EQ(writer.status, 200) << writer.raw;
    const HttpReply read =
        m_client->Post("/v1/providers/DtsPGnCalen/records",
                       {{"params",
                         {Param("CODEMPR", "smallint", 1), Param("INITIPC", "string", "BI"),
                          Param("CODTIPC", "smallint", 1)}}},
                       m_tokens["AUDI"]);
    EXPECT_EQ(read.status, 200);
    // The seeded 2024-03-01 and the 2024-03-05 that USU1 has just stored.
    EXPECT_EQ(read.body["rows"].size(), 2u) << "an auditor still reads";
    // The extra day has to go before the snapshots are compared. If the delete fails the test ends
    // here, as the comparison would only report the same leftover row.
    ASSERT_EQ(m_client
                  ->Post("/v1/providers/DtsPGnCalen/apply",
                         {{"op", "delete"}, {"key", CalenKey(1, 1, "BI", "2024-03-05")}},
                         m_tokens["USU1"])
                  .status,
              200);
    EXPECT_EQ(Snapshot(m_server->Dsn()), before);
    std::printf("[ figures ] %s auditor: %d of %zu writing paths refused with 403, database "
                "unchanged\n",
                EngineName(GetParam()).c_str(), refused, paths.size());
}

// Each of the three tests runs once per engine, six runs in all, and SetUp() starts and seeds a
// server for each run.
INSTANTIATE_TEST_SUITE_P(Engines, Access, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         qv::testing::EngineParamName);

} // namespace
