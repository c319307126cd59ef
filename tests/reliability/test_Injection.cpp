// Hostile texts in every parameter of every provider, in the statement method and in the login,
// over real HTTP on SQLite and PostgreSQL. Each must be refused with a 4xx or stored and read
// back byte for byte; the schema and other companies' rows never change, and no reply carries
// the database's own words.
#include "Payloads.h"
#include "ReliabilitySupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <httplib.h>

using namespace qgn::reliability;

namespace {

// A provider's route name with the parameters it takes. The order of params is the order in which
// they go into the request's JSON array, and the type string is sent along with each value.
struct ProviderParams {
    const char* provider;
    std::vector<std::pair<std::string, std::string>> params; // name, wire type
};

// Built on the first call and kept until exit, so the returned reference stays valid. The four
// entries hold 2, 3, 2 and 5 parameters: 12 places in which the parameter test puts each payload.
const std::vector<ProviderParams>& OpenedProviders() {
    static const std::vector<ProviderParams> list = {
        {"DtsPGnTipca", {{"CODEMPR", "smallint"}, {"INITIPC", "string"}}},
        {"DtsPGnCalen", {{"CODEMPR", "smallint"}, {"INITIPC", "string"}, {"CODTIPC", "smallint"}}},
        {"DtsPMaxCodTipc", {{"CODEMPR", "smallint"}, {"INITIPC", "string"}}},
        {"DtssPGnCalenMes",
         {{"PSM_COD_EMPR", "smallint"},
          {"PST_INI_TIPC", "string"},
          {"PSM_COD_TIPC", "smallint"},
          {"PDT_FEC_INIC", "date"},
          {"PDT_FEC_FINA", "date"}}},
    };
    return list;
}

// Picks an ordinary value from the parameter's name, so that a request with one hostile value is
// sound everywhere else. Names that match no pattern get the number 1, which suits the smallint
// codes in the list; a new text or date parameter needs a branch of its own.
json GoodValue(const std::string& name) {
    // The date names must be tested before the plain INI below: PDT_FEC_INIC also contains INI and
    // would otherwise get "BI" instead of a date.
    if (name.find("FEC_INIC") != std::string::npos) {
        return "2024-01-01";
    }
    if (name.find("FEC_FINA") != std::string::npos) {
        return "2024-12-31";
    }
    if (name.find("INI") != std::string::npos) {
        return "BI";
    }
    return 1;
}

// Escapes each byte that is not a letter or digit, so a payload holding '/' or '?' stays one path
// segment instead of changing the route. Works on bytes, not characters: a two-byte UTF-8 letter
// becomes two escapes.
std::string PercentEncoded(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        // The <cctype> tests and the nibbles want the byte's value, never a negative char.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (std::isalnum(c)) {
            out += ch;
            continue;
        }
        out += '%';
        // The high nibble goes first. For '/' (0x2F) the two indexes are 2 and 15, giving %2F.
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

// True when the reply holds one of the known database error markers anywhere. Only the reply is
// lowered, so a marker must itself be in lower case to match.
bool IsDatabaseText(const std::string& raw) {
    std::string lower = raw;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const std::string& marker : DatabaseErrorMarkers()) {
        if (lower.find(marker) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// GoogleTest builds a new fixture for each test and engine, so the server, both sessions and the
// counters start afresh and no test sees another's rows.
class Injection : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        if (GetParam() == Engine::Postgres) {
            QV_REQUIRE_PG();
        }
        // The server has to exist first, since the client needs its port and both logins need the
        // client. The seed comes last because it writes with the two tokens.
        m_server = std::make_unique<LiveServer>(GetParam());
        m_client = std::make_unique<Client>(m_server->Port());
        m_usu1 = m_client->Login("USU1");
        m_usu2 = m_client->Login("USU2");
        ASSERT_FALSE(m_usu1.empty());
        ASSERT_FALSE(m_usu2.empty());
        Seed();
    }

    // Gives companies 1 and 2 the same type code, "BI" and day, each written under its own user. A
    // query that lost its company condition would therefore find company 2's rows as well. Company
    // 3 is left empty for the tests that store and delete.
    void Seed() {
        Write(m_usu1, "DtsPGnTipca", TipcaRow(1, 1, "BI", "GENERAL"));
        Write(m_usu1, "DtsPGnCalen", CalenRow(1, 1, "BI", "2024-03-01"));
        Write(m_usu2, "DtsPGnTipca", TipcaRow(2, 1, "BI", "AJENA", "USU2"));
        Write(m_usu2, "DtsPGnCalen", CalenRow(2, 1, "BI", "2024-03-01", "F", "N", "USU2"));
    }

    void Write(const std::string& token, const std::string& provider, const json& values) {
        const HttpReply reply = m_client->Post("/v1/providers/" + provider + "/apply",
                                               {{"op", "insert"}, {"values", values}}, token);
        // A failed assertion leaves only this method, so Seed goes on to its next row; GoogleTest
        // then skips the test body because SetUp recorded a fatal failure.
        ASSERT_EQ(reply.status, 200) << reply.raw;
    }

    // A refusal must be a 4xx with the protocol's error body; 200 is judged by the caller.
    void ExpectClean(const HttpReply& reply) {
        // Status 0 needs its own check, as it would pass the "below 500" test that follows.
        EXPECT_NE(reply.status, 0) << "no answer";
        EXPECT_LT(reply.status, 500) << reply.raw;
        EXPECT_FALSE(IsDatabaseText(reply.raw)) << reply.raw;
        if (reply.status != 200) {
            EXPECT_TRUE(reply.body.is_object() && reply.body.contains("error")) << reply.raw;
        }
        // Counts only the replies handed to this method, for the printed figures. The checks above
        // are non-fatal, so a reply that fails them is still counted.
        ++m_requests;
        if (reply.status != 200) {
            ++m_refused;
        }
    }

    // Members are destroyed in reverse order, so declaring the server before the client lets the
    // client go first, while its server still exists.
    std::unique_ptr<LiveServer> m_server;
    std::unique_ptr<Client> m_client;
    std::string m_usu1;
    std::string m_usu2;
    int m_requests = 0;
    int m_refused = 0;
};

// Sends 21 requests per payload: 12 with it as one parameter's value, 4 with it as a parameter
// name, 4 inside a statement and 1 as the provider in the path. All pass through ExpectClean and
// add to the figures.
TEST_P(Injection, EveryProviderParameterTakesPayloadsAsPlainValues) {
    // Taken after the seed, so the comparison at the end covers the rows of both companies.
    const std::string before = Snapshot(m_server->Dsn());
    for (const Payload& payload : Payloads()) {
        SCOPED_TRACE(payload.name);
        for (const ProviderParams& provider : OpenedProviders()) {
            SCOPED_TRACE(provider.provider);
            for (std::size_t target = 0; target < provider.params.size(); ++target) {
                SCOPED_TRACE(provider.params[target].first);
                json params = json::array();
                // Rebuilds the whole list for each target and puts the payload in that one place
                // only, so the trace names the parameter behind a failure.
                for (std::size_t p = 0; p < provider.params.size(); ++p) {
                    const auto& [name, type] = provider.params[p];
                    params.push_back(
                        Param(name, type, p == target ? json(payload.text) : GoodValue(name)));
                }
                const HttpReply reply =
                    m_client->Post(std::string("/v1/providers/") + provider.provider + "/records",
                                   {{"params", params}}, m_usu1);
                ExpectClean(reply);
                if (reply.status == 200) {
                    // A text that is a valid value matches no row of company 2 and reads no
                    // more than the plain value would.
                    for (const json& row : reply.body["rows"]) {
                        EXPECT_NE(row[0], 2) << reply.raw;
                    }
                }
            }
            // The payload as a parameter's name and as the statement itself.
            const HttpReply byName = m_client->Post(
                std::string("/v1/providers/") + provider.provider + "/records",
                {{"params", json::array({Param(payload.text, "string", "BI")})}}, m_usu1);
            ExpectClean(byName);
            // Tighter than ExpectClean: an unknown parameter name has to give 400, and a statement
            // sent by the caller 403.
            EXPECT_EQ(byName.status, 400) << byName.raw;
            const HttpReply asSql =
                m_client->Post(std::string("/v1/providers/") + provider.provider + "/records",
                               {{"sql", "select * from gn_tipca " + payload.text}}, m_usu1);
            ExpectClean(asSql);
            EXPECT_EQ(asSql.status, 403) << asSql.raw;
        }
        const HttpReply path = m_client->Post(
            "/v1/providers/" + PercentEncoded(payload.text) + "/records", json::object(), m_usu1);
        ExpectClean(path);
        // Together with the limit of 500 in ExpectClean this leaves only the 4xx range; a payload
        // must never resolve to a provider.
        EXPECT_GE(path.status, 400) << path.raw;
    }
    EXPECT_EQ(Snapshot(m_server->Dsn()), before);
    std::printf("[ figures ] %s provider parameters: %zu payloads, %d requests, %d refused, "
                "0 database texts, database unchanged\n",
                EngineName(GetParam()).c_str(), Payloads().size(), m_requests, m_refused);
}

// Each payload is inserted, read back and deleted, first as a description and then as part of the
// key. Comparing snapshots within the loop ties a leftover row to the payload that caused it.
TEST_P(Injection, StoredTextsComeBackByteForByte) {
    int stored = 0;
    for (const Payload& payload : Payloads()) {
        SCOPED_TRACE(payload.name);
        const std::string before = Snapshot(m_server->Dsn());
        const HttpReply reply = m_client->Post(
            "/v1/providers/DtsPGnTipca/apply",
            {{"op", "insert"}, {"values", TipcaRow(3, 7, "BI", payload.text)}}, m_usu1);
        ExpectClean(reply);
        if (reply.status != 200) {
            // A refusal must be exactly 422 and leave the database as it was, so a half-done
            // insert fails here.
            EXPECT_EQ(reply.status, 422) << reply.raw;
            EXPECT_EQ(Snapshot(m_server->Dsn()), before);
            continue;
        }
        ++stored;
        const HttpReply read = m_client->Post(
            "/v1/providers/DtsPGnTipca/records",
            {{"params", {Param("CODEMPR", "smallint", 3), Param("INITIPC", "string", "BI")}}},
            m_usu1);
        ASSERT_EQ(read.status, 200) << read.raw;
        // Company 3 has no seeded rows, so the only row can be the one just inserted. The
        // assertion is fatal because the next line indexes into that row.
        ASSERT_EQ(read.body["rows"].size(), 1u) << read.raw;
        // Compared as std::string, so length and every byte count: a trimmed blank or a changed
        // quote fails.
        EXPECT_EQ(read.body["rows"][0][3].get<std::string>(), payload.text);
        // The same text as a key value of another table, then gone again.
        const HttpReply gone =
            m_client->Post("/v1/providers/DtsPGnTipca/apply",
                           {{"op", "delete"}, {"key", TipcaKey(3, 7, "BI")}}, m_usu1);
        // The row must go before the next payload, which is inserted under the same key (3, 7,
        // "BI").
        EXPECT_EQ(gone.status, 200) << gone.raw;
        EXPECT_EQ(Snapshot(m_server->Dsn()), before);
    }
    // Payloads of one or two characters reach the key column ini_tipc itself.
    for (const Payload& payload : Payloads()) {
        SCOPED_TRACE(payload.name);
        const std::string before = Snapshot(m_server->Dsn());
        const HttpReply reply = m_client->Post(
            "/v1/providers/DtsPGnTipca/apply",
            {{"op", "insert"}, {"values", TipcaRow(3, 8, payload.text, "CLAVE")}}, m_usu1);
        ExpectClean(reply);
        // In this loop a refusal may be any 4xx, since only ExpectClean judges its status; what
        // matters is that nothing was written.
        if (reply.status != 200) {
            EXPECT_EQ(Snapshot(m_server->Dsn()), before);
            continue;
        }
        // The payload is now the search value too, so finding exactly one row shows that the
        // insert and the query treat the text alike. The delete below then uses it as a key.
        const HttpReply read = m_client->Post(
            "/v1/providers/DtsPGnTipca/records",
            {{"params",
              {Param("CODEMPR", "smallint", 3), Param("INITIPC", "string", payload.text)}}},
            m_usu1);
        ASSERT_EQ(read.status, 200) << read.raw;
        ASSERT_EQ(read.body["rows"].size(), 1u) << read.raw;
        EXPECT_EQ(read.body["rows"][0][2].get<std::string>(), payload.text);
        EXPECT_EQ(m_client
                      ->Post("/v1/providers/DtsPGnTipca/apply",
                             {{"op", "delete"}, {"key", TipcaKey(3, 8, payload.text)}}, m_usu1)
                      .status,
                  200);
        EXPECT_EQ(Snapshot(m_server->Dsn()), before);
    }
    std::printf("[ figures ] %s stored texts: %d of %zu payloads stored and read back identical, "
                "the rest refused with 422\n",
                EngineName(GetParam()).c_str(), stored, Payloads().size());
}

TEST_P(Injection, ColumnsOperationsAndKeysRefusePayloads) {
    const std::string before = Snapshot(m_server->Dsn());
    for (const Payload& payload : Payloads()) {
        SCOPED_TRACE(payload.name);
        // Uses 2 March because 1 March is already seeded: a refusal then comes from the payload,
        // not from a duplicate key.
        json values = CalenRow(1, 1, "BI", "2024-03-02");
        values[payload.text] = "X";
        ExpectClean(m_client->Post("/v1/providers/DtsPGnCalen/apply",
                                   {{"op", "insert"}, {"values", values}}, m_usu1));
        // Neither this request nor the one before it has its status pinned here. If one were
        // accepted and wrote a row, the snapshot at the end of the test would differ.
        ExpectClean(m_client->Post(
            "/v1/providers/DtsPGnCalen/apply",
            {{"op", payload.text}, {"values", CalenRow(1, 1, "BI", "2024-03-02")}}, m_usu1));
        // Columns of codes, dates and numbers: no payload is one of their values.
        for (const char* column :
             {"tip_dias", "ind_labo", "fec_cale", "act_hora", "CAS_CONT", "cod_tipc"}) {
            SCOPED_TRACE(column);
            // Starts from a sound row for each column, so only one value is hostile at a time.
            json row = CalenRow(1, 1, "BI", "2024-03-02");
            row[column] = payload.text;
            const HttpReply insert = m_client->Post("/v1/providers/DtsPGnCalen/apply",
                                                    {{"op", "insert"}, {"values", row}}, m_usu1);
            ExpectClean(insert);
            EXPECT_NE(insert.status, 200) << insert.raw;
            json key = CalenKey(1, 1, "BI", "2024-03-01");
            // Only some of the listed columns belong to the key; the others would add a member the
            // key does not have. The rest of the key names the seeded day, so a delete that
            // ignored the payload would remove a real row and show in the snapshot.
            if (key.contains(column)) {
                key[column] = payload.text;
                const HttpReply del = m_client->Post("/v1/providers/DtsPGnCalen/apply",
                                                     {{"op", "delete"}, {"key", key}}, m_usu1);
                ExpectClean(del);
                EXPECT_NE(del.status, 200) << del.raw;
            }
        }
    }
    EXPECT_EQ(Snapshot(m_server->Dsn()), before);
    std::printf("[ figures ] %s columns, operations and keys: %d requests, %d refused, "
                "database unchanged\n",
                EngineName(GetParam()).c_str(), m_requests, m_refused);
}

TEST_P(Injection, TheStatementMethodRunsOnlyItsOwnStatement) {
    const std::string known =
        "delete from gn_calen where cod_empr = :CODEMPR and ini_tipc = :INITIPC and "
        "cod_tipc = :CODTIPC";
    const std::string before = Snapshot(m_server->Dsn());
    for (const Payload& payload : Payloads()) {
        SCOPED_TRACE(payload.name);
        // The payload alone, glued to the end, after a blank, and in front: any change to the
        // known text must give 403. The arguments name the seeded day of company 1, so a statement
        // that ran after all would delete it and alter the snapshot.
        for (const std::string& statement : {payload.text, known + payload.text,
                                             known + " " + payload.text, payload.text + known}) {
            const HttpReply reply = m_client->Post("/v1/methods/EjecutarSQL",
                                                   {{"args", {statement, 1, "BI", 1}}}, m_usu1);
            ExpectClean(reply);
            EXPECT_EQ(reply.status, 403) << reply.raw;
        }
        // Payloads as the values of the known statement: at most the named type of company 1
        // loses its days, never company 2's.
        for (std::size_t slot = 1; slot <= 3; ++slot) {
            // The plain values name company 3, "ZZ" and type 9, which the seed never creates, so
            // an accepted call has nothing to delete and the snapshot must stay equal. Slot 0 is
            // the statement itself, which is why the loop starts at 1.
            json args = {known, 3, "ZZ", 9};
            args[slot] = payload.text;
            const HttpReply reply =
                m_client->Post("/v1/methods/EjecutarSQL", {{"args", args}}, m_usu1);
            ExpectClean(reply);
            if (reply.status == 200) {
                EXPECT_EQ(reply.body["result"], 1) << reply.raw;
            }
        }
    }
    EXPECT_EQ(Snapshot(m_server->Dsn()), before);
    std::printf("[ figures ] %s EjecutarSQL: %d requests, %d refused, database unchanged\n",
                EngineName(GetParam()).c_str(), m_requests, m_refused);
}

TEST_P(Injection, TheLoginTakesPayloadsInEveryMember) {
    const std::string before = Snapshot(m_server->Dsn());
    for (const Payload& payload : Payloads()) {
        SCOPED_TRACE(payload.name);
        for (const char* member : {"user", "password", "alias"}) {
            SCOPED_TRACE(member);
            // The password is wrong on purpose: a payload as user or password must end in 401, and
            // a 200 would mean the text had got round the check.
            json body = {{"alias", "principal"}, {"user", "USU1"}, {"password", "no-es-esta"}};
            body[member] = payload.text;
            if (std::string(member) == "alias") {
                // Only the alias case gets the right password; otherwise the login would fail on
                // the password and say nothing about the alias.
                body["password"] = TestDatabase::kServerPassword;
            }
            const HttpReply reply = m_client->Post("/v1/session", body);
            ExpectClean(reply);
            if (std::string(member) == "alias") {
                // One database served: every alias names it, so the login itself is good,
                // unless the alias could not be stored with the session.
                const bool control =
                    std::any_of(payload.text.begin(), payload.text.end(),
                                [](char c) { return static_cast<unsigned char>(c) < 0x20; });
                // Here a tab (0x09) counts as a control byte and 0x7f does not. The header rule
                // below is the other way round, so the two tests cannot share one helper.
                EXPECT_EQ(reply.status, control ? 400 : 200) << reply.raw;
            } else {
                EXPECT_EQ(reply.status, 401) << reply.raw;
            }
        }
        // And as the bearer token. A control byte in a header is refused by the front as a
        // malformed head, before any session is looked up.
        const HttpReply token = m_client->Post("/v1/providers/DtsPQBE/records", json::object(),
                                               "x' or '1'='1" + payload.text);
        const bool control = std::any_of(payload.text.begin(), payload.text.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return (byte < 0x20 && byte != '\t') || byte == 0x7f;
        });
        // A payload without control bytes must give 401. One with them may give either status,
        // depending on whether the head is refused before the token is looked up.
        EXPECT_TRUE(token.status == 401 || (control && token.status == 400))
            << token.status << " " << token.raw;
    }
    // The alias logins answered with 200 are included here: opening a session must not change what
    // the snapshot covers.
    EXPECT_EQ(Snapshot(m_server->Dsn()), before);
}

// Runs the five tests once per engine, ten in all, with the engine's name in each test's name.
INSTANTIATE_TEST_SUITE_P(Engines, Injection, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         qv::testing::EngineParamName);

} // namespace
