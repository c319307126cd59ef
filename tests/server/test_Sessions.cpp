// Logins and sessions on SQLite and PostgreSQL: right and wrong passwords, the lock after
// repeated failures, tokens shared by servers on one database, logout and administration.
#include "Admin.h"
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

using namespace qgn::server;
using namespace qgn::server::testing;

namespace {

// Each test gets its own TestDatabase and an Application opened on it, so failure counts, changed
// passwords and revoked companies do not carry over to the next test.
class Sessions : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::Postgres) {
            QV_REQUIRE_PG();
        }
        m_db = std::make_unique<TestDatabase>(GetParam());
        m_app = Application::Open(ConfigFor(m_db->Dsn()));
    }

    // The peer stands for the client's address. Tests that count failures vary it to tell the lock
    // on a user from the lock on an address.
    Reply LoginAs(const std::string& user, const std::string& password,
                  const std::string& peer = "10.0.0.1") {
        return Call(*m_app, "POST", "/v1/session",
                    {{"alias", "x"}, {"user", user}, {"password", password}}, {}, peer);
    }

    // A small authenticated request used to probe whether a token is accepted. With no application
    // given it asks m_app; another server can be passed instead.
    Reply Qbe(const std::string& token, Application* app = nullptr) {
        return Call(app ? *app : *m_app, "POST", "/v1/providers/DtsPQBE/records", json::object(),
                    token);
    }

    // Declared before m_app so that it is destroyed after it, and the application is gone before
    // its database.
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<Application> m_app;
};

TEST_P(Sessions, RightPasswordGivesTokenUserAuditFlagAndCompanies) {
    // The code is typed in lower case and must come back as USU1.
    const Reply reply = LoginAs("usu1", TestDatabase::kPassword);
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(reply.body["user"], "USU1");
    EXPECT_EQ(reply.body["audit"], false);
    EXPECT_EQ(reply.body["companies"],
              json::parse(R"([{"cod_empr":1,"nom_empr":"UNO"},{"cod_empr":3,"nom_empr":"TRES"}])"));
    EXPECT_GE(reply.body["token"].get<std::string>().size(), 43u);
    EXPECT_EQ(reply.body["expires"].get<std::string>().size(), 19u);
    EXPECT_EQ(Qbe(reply.body["token"]).status, 200);
    EXPECT_EQ(LoginAs("AUDI", TestDatabase::kPassword).body["audit"], true);
}

// The bodies are compared whole, so the answer cannot reveal whether a user exists. The three
// attempts share the default address, but three failures stay below the five that lock it.
TEST_P(Sessions, WrongUserAndWrongPasswordGetTheSameAnswer) {
    const Reply wrongPassword = LoginAs("USU1", "otra-clave");
    const Reply wrongUser = LoginAs("NADIE", TestDatabase::kPassword);
    const Reply badCode = LoginAs("demasiado-largo", TestDatabase::kPassword);
    EXPECT_EQ(wrongPassword.status, 401);
    EXPECT_EQ(wrongPassword.body, wrongUser.body);
    EXPECT_EQ(wrongPassword.body, badCode.body);
    EXPECT_EQ(wrongPassword.body["error"]["message"], "Usuario o contraseña incorrectos.");
}

TEST_P(Sessions, RepeatedFailuresLockTheUserAndTheAddress) {
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(LoginAs("USU1", "mala", "10.0.0.7").status, 401) << i;
    }
    // Locked: even the right password is not tried, from this or another address.
    EXPECT_EQ(LoginAs("USU1", TestDatabase::kPassword, "10.0.0.7").status, 429);
    // This address has no failures of its own, so the refusal can only come from the lock on USU1.
    // The next check is the reverse: USU2 has none, so there it is the address that is locked.
    EXPECT_EQ(LoginAs("USU1", TestDatabase::kPassword, "10.0.0.8").status, 429);
    // The address is locked for every user too; another address and user still get in.
    EXPECT_EQ(LoginAs("USU2", TestDatabase::kPassword, "10.0.0.7").status, 429);
    EXPECT_EQ(LoginAs("USU2", TestDatabase::kPassword, "10.0.0.9").status, 200);
}

// Four failures, a good login and four more make eight, above the limit of five. The last login
// gets in only because the good one in between reset the count. Each failure comes from a
// different address, so no address lock interferes.
TEST_P(Sessions, ASuccessfulLoginClearsTheUsersFailures) {
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(LoginAs("USU2", "mala", "10.0.1." + std::to_string(i)).status, 401);
    }
    ASSERT_EQ(LoginAs("USU2", TestDatabase::kPassword, "10.0.2.1").status, 200);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(LoginAs("USU2", "mala", "10.0.3." + std::to_string(i)).status, 401);
    }
    EXPECT_EQ(LoginAs("USU2", TestDatabase::kPassword, "10.0.2.1").status, 200);
}

// The token is issued by one server and accepted by another that shares only the database with it.
// Closing it on the second must then take effect on the first, so neither may rely on what it
// remembers.
TEST_P(Sessions, ASecondServerOnTheSameDatabaseAcceptsTheToken) {
    const std::string token = Login(*m_app, "USU1");
    auto second = Application::Open(ConfigFor(m_db->Dsn()));
    EXPECT_EQ(Qbe(token, second.get()).status, 200);
    ASSERT_EQ(Call(*second, "DELETE", "/v1/session", json::object(), token).status, 200);
    EXPECT_EQ(Qbe(token).status, 401) << "closed on the other server";
}

TEST_P(Sessions, UnknownTokensAndClosedSessionsAreUnauthorized) {
    EXPECT_EQ(Qbe("no-es-un-token").status, 401);
    const std::string token = Login(*m_app, "USU1");
    ASSERT_EQ(Call(*m_app, "DELETE", "/v1/session", json::object(), token).status, 200);
    const Reply after = Qbe(token);
    EXPECT_EQ(after.status, 401);
    EXPECT_EQ(after.body["error"]["code"], "unauthorized");
}

// The admin calls go to the database by its DSN, not through m_app, so the running server has to
// notice each change on its next request.
TEST_P(Sessions, DisablingOrANewPasswordEndsTheUsersSessions) {
    const std::string token = Login(*m_app, "USU1");
    admin::SetPassword(m_db->Dsn(), "USU1", "clave-nueva-2");
    EXPECT_EQ(Qbe(token).status, 401);
    EXPECT_EQ(LoginAs("USU1", TestDatabase::kPassword).status, 401);
    // The first session ended with the password change, so a new one is needed to show that
    // disabling ends sessions too.
    const std::string again = Login(*m_app, "USU1", "clave-nueva-2");
    admin::DisableUser(m_db->Dsn(), "USU1");
    EXPECT_EQ(Qbe(again).status, 401);
    // The password is right, yet a disabled user gets the same 401 as a wrong one. Enabling the
    // user makes the same password work again.
    EXPECT_EQ(LoginAs("USU1", "clave-nueva-2").status, 401);
    admin::EnableUser(m_db->Dsn(), "USU1");
    EXPECT_EQ(LoginAs("USU1", "clave-nueva-2").status, 200);
}

TEST_P(Sessions, GrantAndRevokeChangeWhatTheUserSees) {
    // USU2 starts with company 2 only, so granting 1 gives two and revoking both leaves none. The
    // list comes with the login answer, hence a new login after each change.
    admin::Grant(m_db->Dsn(), "USU2", {1});
    Reply reply = LoginAs("USU2", TestDatabase::kPassword);
    EXPECT_EQ(reply.body["companies"].size(), 2u);
    admin::Revoke(m_db->Dsn(), "USU2", {1, 2});
    reply = LoginAs("USU2", TestDatabase::kPassword);
    EXPECT_TRUE(reply.body["companies"].empty());
    // Refused with an exception: granting company 99, adding USU2 a second time and reusing
    // company number 1.
    EXPECT_THROW(admin::Grant(m_db->Dsn(), "USU2", {99}), std::runtime_error);
    EXPECT_THROW(admin::AddUser(m_db->Dsn(), "USU2", "otra-clave-9", false, {1}),
                 std::runtime_error);
    EXPECT_THROW(admin::AddCompany(m_db->Dsn(), 1, "REPETIDA"), std::runtime_error);
}

TEST_P(Sessions, HealthGivesTheSchemaVersion) {
    EXPECT_EQ(admin::SchemaVersion(m_db->Dsn()), 1);
    const Reply health = Call(*m_app, "GET", "/v1/health", nullptr);
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, json({{"status", "ok"}, {"schema", 1}}));
}

INSTANTIATE_TEST_SUITE_P(Engines, Sessions, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return BackendName(info.param); });

// SQLite normally creates a file that is missing when it opens it, so the test checks both that
// Open throws and that no file was left behind.
TEST(SessionsOpen, AnUninitialisedOrMissingDatabaseIsRefusedClearly) {
    qv::testing::TempDir dir;
    ServerConfig config;
    config.databases["x"] = dir.File("missing.db");
    EXPECT_THROW(Application::Open(config), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing.db"))) << "Open creates nothing";
}

} // namespace
