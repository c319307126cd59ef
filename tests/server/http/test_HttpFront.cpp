// The network front: real HTTP on 127.0.0.1, a free port, the server in process, on SQLite and
// PostgreSQL.
#include "ServerTestSupport.h"
#include "server/core/storage/Schema.h"
#include "server/http/HttpFront.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sstream>

using namespace qgn::server;
using namespace qv::testing;

namespace {

// Gives each test a live front over the m_app that ServerTest prepares, plus one client, and runs
// once per engine. Requests go through Post(), so a test talks to the server as a real client
// would and never calls m_app directly.
class Http : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // The base set-up may skip or fail, and GoogleTest does not leave this function when that
        // happens in a nested call. Without the check the code would go on to build a front on an
        // application that may not be there.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        HttpOptions options;
        // Port 0 lets the system pick a free port, so runs do not collide. The real number is
        // asked of Port() after Start().
        options.port = 0;
        options.threads = 4;
        // The limit is 65536 bytes, low enough for a test to pass it with a small body.
        options.maxBodyBytes = 64 * 1024;
        options.accessLog = &m_log;
        m_front = std::make_unique<HttpFront>(*m_app, options);
        m_front->Start();
        m_client = std::make_unique<httplib::Client>("127.0.0.1", m_front->Port());
        m_client->set_keep_alive(true);
    }

    // The client goes first, so that its kept-alive connection is closed before the front stops.
    // This also runs after a skipped set-up, when m_front is still null, and after a test that has
    // already stopped the front itself.
    void TearDown() override {
        m_client.reset();
        if (m_front) {
            m_front->Stop();
        }
    }

    // Sends the body as JSON, with a bearer header only when a token is given. A function that
    // returns a value cannot use ASSERT, so a lost connection is recorded with EXPECT and gives
    // back an empty Reply.
    Reply Post(const std::string& path, const json& body, const std::string& token = {}) {
        httplib::Headers headers;
        if (!token.empty()) {
            headers.emplace("Authorization", "Bearer " + token);
        }
        auto res = m_client->Post(path.c_str(), headers, body.dump(), "application/json");
        EXPECT_TRUE(res) << path;
        if (!res) {
            return {};
        }
        // With exceptions off, a body that is not JSON becomes a discarded value, so the caller
        // can still check the status.
        return {res->status, json::parse(res->body, nullptr, false)};
    }

    // Logs in through the public route and returns the token. If the answer is an object without a
    // token the result is empty, and Post() then sends no Authorization header.
    std::string LoginOverHttp(const std::string& user) {
        const Reply reply = Post(
            "/v1/session",
            {{"alias", "principal"}, {"user", user}, {"password", TestDatabase::kServerPassword}});
        EXPECT_EQ(reply.status, 200) << reply.body.dump();
        return reply.body.value("token", "");
    }

    // The front writes to this stream through a pointer. Declared before m_front, it is destroyed
    // after it and so outlives it.
    std::ostringstream m_log;
    std::unique_ptr<HttpFront> m_front;
    std::unique_ptr<httplib::Client> m_client;
};

// A complete gn_tipca row of company 1 written by USU1. Tests that need another author copy it and
// change act_usua.
const json kType = {{"cod_empr", 1},      {"cod_tipc", 1},
                    {"ini_tipc", "BI"},   {"nom_tipc", "GENERAL"},
                    {"act_usua", "USU1"}, {"act_hora", "2024-02-01T10:00:00"},
                    {"act_esta", "A"}};

TEST_P(Http, HealthAnswersWithoutASession) {
    auto res = m_client->Get("/v1/health");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    const json body = json::parse(res->body);
    EXPECT_EQ(body["status"], "ok");
    EXPECT_EQ(body["schema"], schema::kCurrentVersion);
    EXPECT_EQ(body["databases"].size(), 1u);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
}

TEST_P(Http, LoginReadWriteAndLogoutOverOneKeepAliveConnection) {
    const std::string token = LoginOverHttp("USU1");
    ASSERT_EQ(Post("/v1/providers/DtsPGnTipca/apply", {{"op", "insert"}, {"values", kType}}, token)
                  .status,
              200);
    const Reply rows =
        Post("/v1/providers/DtsPQBE/records", {{"sql", "select * from gn_tipca"}}, token);
    ASSERT_EQ(rows.status, 200);
    ASSERT_EQ(rows.body["rows"].size(), 1u);
    // Rows come back as arrays in column order, so index 3 is the fourth column of the select,
    // nom_tipc.
    EXPECT_EQ(rows.body["rows"][0][3], "GENERAL");

    httplib::Headers headers{{"Authorization", "Bearer " + token}};
    auto closed = m_client->Delete("/v1/session", headers);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->status, 200);
    // The same empty request is answered with rows under a live token, as the next test shows, so
    // the 401 comes from the closed session.
    EXPECT_EQ(Post("/v1/providers/DtsPQBE/records", json::object(), token).status, 401);
}

TEST_P(Http, CompanyIsolationAndAuditRefusalHold) {
    const std::string usu1 = LoginOverHttp("USU1");
    ASSERT_EQ(
        Post("/v1/providers/DtsPGnTipca/apply", {{"op", "insert"}, {"values", kType}}, usu1).status,
        200);
    const std::string usu2 = LoginOverHttp("USU2");
    json theirs = kType;
    // The row still names company 1 but its author now matches the session, which leaves the
    // company as the reason for the 403.
    theirs["act_usua"] = "USU2";
    const Reply intrude =
        Post("/v1/providers/DtsPGnTipca/apply", {{"op", "insert"}, {"values", theirs}}, usu2);
    EXPECT_EQ(intrude.status, 403);
    EXPECT_EQ(intrude.body["error"]["code"], "forbidden");
    EXPECT_TRUE(Post("/v1/providers/DtsPQBE/records", json::object(), usu2).body["rows"].empty());

    // The audit user sees the row of company 1 that was hidden from USU2, yet may not change it.
    const std::string audit = LoginOverHttp("AUDI");
    EXPECT_EQ(Post("/v1/providers/DtsPQBE/records", json::object(), audit).body["rows"].size(), 1u);
    json edit = {{"op", "update"},
                 {"key", {{"cod_empr", 1}, {"cod_tipc", 1}, {"ini_tipc", "BI"}}},
                 {"values", {{"nom_tipc", "CAMBIO"}, {"act_usua", "AUDI"}}}};
    EXPECT_EQ(Post("/v1/providers/DtsPGnTipca/apply", edit, audit).status, 403);
    // USU1's token still works after the two later logins, and the name read back shows that the
    // refused update left no trace.
    EXPECT_EQ(Post("/v1/providers/DtsPQBE/records", json::object(), usu1).body["rows"][0][3],
              "GENERAL");
}

TEST_P(Http, OversizedBodiesAreRefusedWithJson) {
    const std::string token = LoginOverHttp("USU1");
    // The 102400 spaces alone exceed the fixture's limit of 65536 bytes. The refusal must still
    // have the JSON error shape that clients parse.
    json big = {{"params", json::array()}, {"sql", std::string(100 * 1024, ' ')}};
    const Reply reply = Post("/v1/providers/DtsPQBE/records", big, token);
    EXPECT_EQ(reply.status, 413);
    EXPECT_EQ(reply.body["error"]["code"], "too_large");
}

TEST_P(Http, TheAccessLogHasOneLinePerRequestAndNoSecrets) {
    const std::string token = LoginOverHttp("USU1");
    Post("/v1/providers/DtsPQBE/records", json::object(), token);
    // The log is a plain string stream filled while the front serves requests, so the front is
    // stopped before it is read. The client is closed first, as in TearDown().
    m_client.reset();
    m_front->Stop();
    const std::string log = m_log.str();
    EXPECT_NE(log.find("POST /v1/session 200"), std::string::npos) << log;
    EXPECT_NE(log.find("POST /v1/providers/DtsPQBE/records 200"), std::string::npos) << log;
    // Both values did travel in these requests, the token in a header and the password in the
    // login body, so their absence here means something.
    EXPECT_EQ(log.find(token), std::string::npos);
    EXPECT_EQ(log.find(TestDatabase::kServerPassword), std::string::npos);
    // One login and one records request make two lines.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

INSTANTIATE_TEST_SUITE_P(Engines, Http, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         qv::testing::EngineParamName);

} // namespace

namespace {

TEST(HttpTls, ServesHttpsWithTheGivenCertificate) {
    qv::testing::TempDir dir;
    const std::string cert = dir.File("server.crt");
    const std::string key = dir.File("server.key");
    // The key is left without a passphrase (-nodes) so that the server can load it unattended.
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "
                                "/CN=127.0.0.1 -keyout '" +
                                key + "' -out '" + cert + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make a certificate";
    TestDatabase db(Engine::Sqlite);
    auto app = Application::Open(ConfigFor(db.Dsn()));
    HttpOptions options;
    options.port = 0;
    options.tlsCert = cert;
    options.tlsKey = key;
    HttpFront front(*app, options);
    front.Start();
    httplib::SSLClient client("127.0.0.1", front.Port());
    // A self-signed certificate is its own authority, so the client is given the server's
    // certificate as the one to trust, and verification stays on.
    client.set_ca_cert_path(cert.c_str());
    client.enable_server_certificate_verification(true);
    auto res = client.Get("/v1/health");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    httplib::Client plain("127.0.0.1", front.Port());
    EXPECT_FALSE(plain.Get("/v1/health")) << "plain HTTP on a TLS port gets no answer";
    front.Stop();
}

TEST(HttpTls, AMissingKeyFileIsAClearError) {
    qv::testing::TempDir dir;
    TestDatabase db(Engine::Sqlite);
    auto app = Application::Open(ConfigFor(db.Dsn()));
    HttpOptions options;
    options.port = 0;
    options.tlsCert = dir.File("none.crt");
    options.tlsKey = dir.File("none.key");
    // The error must come from the constructor, since Start() is never called here.
    EXPECT_THROW(HttpFront(*app, options), std::runtime_error);
}

} // namespace
