// Logins and sessions on SQLite and PostgreSQL: right and wrong passwords, the waits after
// repeated failures per source and per address, trusted proxies, tokens shared by servers on one
// database and bound to their alias, logout and administration.
#include "ServerTestSupport.h"
#include "server/core/Admin.h"
#include "server/core/access/SessionNotices.h"
#include "server/core/common/Log.h"
#include "server/core/storage/Database.h"
#include "server/core/storage/Dsn.h"
#include "server/core/storage/Schema.h"

#include <QDateTime>
#include <QSqlQuery>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>
#include <unistd.h>

using namespace qgn::server;
using namespace qv::testing;

namespace {

// Drives logins and session requests through an in-process Application and checks the status, the
// body and what the database holds afterwards. The fixture's helpers fall into two groups: some
// send requests to the server under test, the others open a connection of their own on the same
// DSN to read or change rows behind its back. That second path is what makes a change look as if
// it came from elsewhere, and AfterChange absorbs the delay with which a PostgreSQL server learns
// of it. The TEST_P cases run once per engine on the fixture's database, while the plain TEST
// cases build their own databases and configurations. Failed logins are counted in rows keyed by
// user and source or by address, so the peer a test passes decides which waits it meets.
class Sessions : public ServerTest {
public:
    // The peer is the source a failure is counted under, so tests pass different addresses to
    // stand for different clients. The alias sent is "x"; tests that configure several databases
    // send one of the configured names instead.
    Reply LoginAs(const std::string& user, const std::string& password,
                  const std::string& peer = "10.0.0.1") {
        return Call(*m_app, "POST", "/v1/session",
                    {{"alias", "x"}, {"user", user}, {"password", password}}, {}, peer);
    }

    // Makes a read that needs a session in force, so its status tells whether the token is
    // accepted. A null app means the fixture's server; passing another one shows how a second
    // server on the same database sees the token.
    Reply Qbe(const std::string& token, Application* app = nullptr) {
        return Call(app ? *app : *m_app, "POST", "/v1/providers/DtsPQBE/records", json::object(),
                    token);
    }

    // Builds the request by hand because it has to set forwardedFor beside the peer, which LoginAs
    // does not do.
    Reply LoginVia(const std::string& user, const std::string& password, const std::string& peer,
                   const std::string& forwardedFor) {
        Request request;
        request.method = "POST";
        request.path = "/v1/session";
        request.body = json({{"alias", "x"}, {"user", user}, {"password", password}}).dump();
        request.peer = peer;
        request.forwardedFor = forwardedFor;
        const Response response = m_app->Handle(request);
        // With exceptions turned off, a body that is not JSON becomes a discarded value, so the
        // caller can still compare the status.
        return {response.status, json::parse(response.body, nullptr, false)};
    }

    // Runs one statement on a connection opened for this call, apart from the server's own. The
    // values are bound in order, one for each question mark in the SQL.
    void ExecSql(const QString& sql, const QVariantList& values) {
        Database db(ParseDsn(m_db->Dsn()), true);
        QSqlQuery query = db.Prepare(sql);
        for (const QVariant& value : values) {
            query.addBindValue(value);
        }
        Database::Exec(query);
    }

    // Seconds from now until the subject's lock ends, 0 when it is not locked.
    qint64 SecondsLocked(const QString& subject) {
        Database db(ParseDsn(m_db->Dsn()), true);
        QSqlQuery query =
            db.Prepare("select locked_until from qgn_login_failures where subject = ?");
        query.addBindValue(subject);
        Database::Exec(query);
        if (!query.next()) {
            // A subject with no row has no failures on record, which counts as not locked.
            return 0;
        }
        const QDateTime until = Database::ReadDateTime(query.value(0));
        // A lock that has already ended would give a negative number of seconds, so it is raised
        // to 0; a value that is not a valid date also gives 0.
        return until.isValid() ? std::max<qint64>(0, QDateTime::currentDateTime().secsTo(until))
                               : 0;
    }

    // Takes the DSN instead of using the fixture's, so that a test with two databases can count in
    // either. The -1 for a query without rows cannot be mistaken for a count of 0.
    static int Count(const std::string& dsn, const QString& sql) {
        Database db(ParseDsn(dsn), true);
        QSqlQuery query = db.Prepare(sql);
        Database::Exec(query);
        return query.next() ? query.value(0).toInt() : -1;
    }

    // The status of a request made right after a change elsewhere. A SQLite file shows the
    // change to the very next request; a server on PostgreSQL drops what it kept of the session
    // when the database's notice comes in, which is asked for again until the bound of
    // KeptSessions is over.
    int AfterChange(const std::function<int()>& request, int expected) {
        int status = request();
        if (GetParam() != Engine::Postgres) {
            return status;
        }
        // The deadline is the trust window plus one second of margin for a slow machine.
        const auto until = std::chrono::steady_clock::now() + sessions::KeptSessions::kTrustWindow +
                           std::chrono::seconds(1);
        // Stops at the first expected status and otherwise returns the last one seen, so the
        // caller still has to compare the result. The request may run many times, and one that
        // writes must therefore be repeatable.
        while (status != expected && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            status = request();
        }
        return status;
    }

    // What a copy of the whole database would carry over: every open session, row for row.
    static void CopySessions(const std::string& from, const std::string& to) {
        Database source(ParseDsn(from), true);
        Database target(ParseDsn(to), true);
        QSqlQuery rows = source.Prepare("select token_hash, user_code, alias, created, last_used, "
                                        "expires from qgn_sessions");
        Database::Exec(rows);
        int copied = 0;
        while (rows.next()) {
            // The columns are listed in the same order as in the select above, because the loop
            // below binds them by position. A column added to one list must be added to the other,
            // and to the loop's count of 6.
            QSqlQuery insert = target.Prepare(
                "insert into qgn_sessions (token_hash, user_code, alias, created, last_used, "
                "expires) values (?, ?, ?, ?, ?, ?)");
            for (int i = 0; i < 6; ++i) {
                insert.addBindValue(rows.value(i));
            }
            Database::Exec(insert);
            ++copied;
        }
        // With nothing copied, a test that expects the copy's sessions to be ignored would pass
        // without proving it.
        ASSERT_GT(copied, 0);
    }
};

TEST_P(Sessions, RightPasswordGivesTokenUserAuditFlagAndCompanies) {
    // The code is typed in lower case and comes back as USU1, so logins do not depend on the case
    // of the user code.
    const Reply reply = LoginAs("usu1", TestDatabase::kServerPassword);
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(reply.body["user"], "USU1");
    EXPECT_EQ(reply.body["audit"], false);
    EXPECT_EQ(reply.body["companies"],
              json::parse(R"([{"cod_empr":1,"nom_empr":"UNO"},{"cod_empr":3,"nom_empr":"TRES"}])"));
    EXPECT_GE(reply.body["token"].get<std::string>().size(), 43u);
    EXPECT_EQ(reply.body["expires"].get<std::string>().size(), 19u);
    EXPECT_EQ(Qbe(reply.body["token"]).status, 200);
    EXPECT_EQ(LoginAs("AUDI", TestDatabase::kServerPassword).body["audit"], true);
}

TEST_P(Sessions, WrongUserAndWrongPasswordGetTheSameAnswer) {
    const Reply wrongPassword = LoginAs("USU1", "otra-clave");
    const Reply wrongUser = LoginAs("NADIE", TestDatabase::kServerPassword);
    // A code of 15 characters that belongs to no user must also end in the ordinary refusal, not
    // in an error about its length.
    const Reply badCode = LoginAs("demasiado-largo", TestDatabase::kServerPassword);
    EXPECT_EQ(wrongPassword.status, 401);
    // Whole bodies are compared, so no field can reveal whether the user exists.
    EXPECT_EQ(wrongPassword.body, wrongUser.body);
    EXPECT_EQ(wrongPassword.body, badCode.body);
    EXPECT_EQ(wrongPassword.body["error"]["message"], "Usuario o contraseña incorrectos.");
}

TEST_P(Sessions, LocalFailuresOfOneUserLeaveEveryOtherUserIn) {
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(LoginAs("USU1", "mala", "local").status, 401) << i;
    }
    EXPECT_EQ(LoginAs("USU2", TestDatabase::kServerPassword, "local").status, 200)
        << "the in-process transport has no address to lock";
    // The fifth failure is itself answered 401 and starts the wait; the sixth attempt is the first
    // to get 429, even with the right password.
    EXPECT_EQ(LoginAs("USU1", TestDatabase::kServerPassword, "local").status, 429);
    EXPECT_EQ(LoginAs("USU1", TestDatabase::kServerPassword, "10.0.0.8").status, 200)
        << "the owner from a network address";
}

TEST_P(Sessions, AnAttackedAccountWaitsPerSourceWithGrowingLocksAndStaysOpenToItsOwner) {
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(LoginAs("USU1", "mala", "10.0.0.7").status, 401) << i;
    }
    EXPECT_EQ(LoginAs("USU1", TestDatabase::kServerPassword, "10.0.0.7").status, 429)
        << "not even the right password is tried from the failing source";
    EXPECT_EQ(LoginAs("USU1", TestDatabase::kServerPassword, "10.0.0.8").status, 200)
        << "the owner from an address that has not been failing";
    EXPECT_EQ(LoginAs("USU2", TestDatabase::kServerPassword, "10.0.0.7").status, 200)
        << "another user from the failing address";

    // An attacker who comes back each time the wait ends gets one guess per wait, and each
    // wait is twice the one before, up to the longest.
    const ServerConfig config = ConfigFor(m_db->Dsn());
    // The five failures above start the first wait. The sixth failure should double it and the
    // seventh double it again: with a first wait of 30 s, that is 60 s and then 120 s. The last
    // entry is the ceiling. The 429 answers in between must not count as failures, or the waits
    // would run ahead of these values.
    const std::vector<int> expected = {2 * config.loginFirstLockSeconds,
                                       4 * config.loginFirstLockSeconds, config.loginLockSeconds};
    // If the second doubling already reached the ceiling, the last two rounds could not tell
    // growth from the limit.
    ASSERT_LT(expected[1], config.loginLockSeconds);
    for (std::size_t round = 0; round < expected.size(); ++round) {
        if (round == 2) {
            // Twenty more failures push the doubling far past the ceiling without twenty more
            // rounds.
            ExecSql("update qgn_login_failures set failures = failures + 20 where subject = ?",
                    {"pair:USU1|10.0.0.7"});
        }
        // Moving the end of the lock into the past ends the wait without sleeping. The failure
        // count stays as it is, so the next wrong password continues the growth instead of
        // starting again.
        ExecSql("update qgn_login_failures set locked_until = ? where subject = ?",
                {"2000-01-01 00:00:00", "pair:USU1|10.0.0.7"});
        ASSERT_EQ(LoginAs("USU1", "mala", "10.0.0.7").status, 401) << round;
        EXPECT_EQ(LoginAs("USU1", TestDatabase::kServerPassword, "10.0.0.7").status, 429) << round;
        // The stored end is compared with the clock a moment later, hence the tolerance of 5 s
        // either way.
        EXPECT_LE(std::abs(SecondsLocked("pair:USU1|10.0.0.7") - expected[round]), 5) << round;
    }
    EXPECT_EQ(LoginAs("USU1", TestDatabase::kServerPassword, "10.0.0.9").status, 200);
}

TEST_P(Sessions, AnAddressFailingForManyUsersRefusesOnlyTheUsersThatFailedThere) {
    const int limit = ConfigFor(m_db->Dsn()).loginAddressMaxFailures;
    ASSERT_EQ(LoginAs("USU2", "mala", "10.0.0.7").status, 401);
    // Starting at 1 leaves room for USU2's failure above, so the address reaches exactly its
    // limit. Each user fails only once, well short of the five that lock a user at one source, so
    // the 429 answers below come from the address's lock.
    for (int i = 1; i < limit; ++i) {
        ASSERT_EQ(LoginAs("OTRO" + std::to_string(i), "mala", "10.0.0.7").status, 401) << i;
    }
    EXPECT_GT(SecondsLocked("addr:10.0.0.7"), 0) << "the address is slowed";
    EXPECT_EQ(LoginAs("USU1", TestDatabase::kServerPassword, "10.0.0.7").status, 200)
        << "a user who has not failed from the address";
    EXPECT_EQ(LoginAs("OTRO1", "mala", "10.0.0.7").status, 429);
    EXPECT_EQ(LoginAs("USU2", TestDatabase::kServerPassword, "10.0.0.7").status, 429)
        << "a user who failed there waits with the address";
    EXPECT_EQ(LoginAs("USU2", TestDatabase::kServerPassword, "10.0.0.9").status, 200);
}

TEST_P(Sessions, TheForwardedAddressCountsOnlyBehindATrustedProxy) {
    ServerConfig config = ConfigFor(m_db->Dsn());
    config.trustedProxies = {"10.9.0.1", "10.8.0.0/16"};
    // Replaces the fixture's server with one that knows the proxies, on the same database.
    m_app = Application::Open(config);
    struct Case {
        const char* name;
        const char* peer;
        const char* forwarded; // of the wrong passwords
        const char* forwardedAfter;
        int after;
    } cases[] = {
        {"two clients behind the proxy", "10.9.0.1", "203.0.113.5", "203.0.113.6", 200},
        {"the same client behind the proxy", "10.9.0.1", "203.0.113.5", "203.0.113.5", 429},
        {"a chain: the address the proxy saw", "10.9.0.1", "198.51.100.9, 203.0.113.7",
         "198.51.100.10, 203.0.113.7", 429},
        {"a chain through two trusted proxies", "10.8.3.4", "203.0.113.8, 10.9.0.1",
         "203.0.113.9, 10.9.0.1", 200},
        {"an untrusted peer cannot pick its address", "10.0.0.50", "203.0.113.10", "198.51.100.1",
         429},
        {"a forwarded text that is no address", "10.9.0.1", "desconocido", "otro", 429},
    };
    for (const Case& c : cases) {
        ExecSql("delete from qgn_login_failures", {});
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(LoginVia("USU1", "mala", c.peer, c.forwarded).status, 401) << c.name;
        }
        EXPECT_EQ(LoginVia("USU1", TestDatabase::kServerPassword, c.peer, c.forwardedAfter).status,
                  c.after)
            << c.name;
    }
}

TEST_P(Sessions, UnlockCommandsClearTheWaitsOfAUserOrAnAddress) {
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(LoginAs("USU1", "mala", "10.0.0.7").status, 401);
        ASSERT_EQ(LoginAs("USU2", "mala", "10.0.0.7").status, 401);
    }
    const int limit = ConfigFor(m_db->Dsn()).loginAddressMaxFailures;
    // The loop above left ten failures on the address, so counting from 10 brings it exactly to
    // its limit.
    for (int i = 10; i < limit; ++i) {
        ASSERT_EQ(LoginAs("OTRO" + std::to_string(i), "mala", "10.0.0.7").status, 401);
    }
    ASSERT_EQ(LoginAs("USU1", TestDatabase::kServerPassword, "10.0.0.7").status, 429);
    ASSERT_EQ(LoginAs("USU2", TestDatabase::kServerPassword, "10.0.0.7").status, 429);
    EXPECT_EQ(admin::UnlockUser(m_db->Dsn(), "usu1"), 1);
    // The address is still locked, but USU1 no longer has a failure there and so does not wait
    // with it.
    EXPECT_EQ(LoginAs("USU1", TestDatabase::kServerPassword, "10.0.0.7").status, 200);
    EXPECT_EQ(LoginAs("USU2", TestDatabase::kServerPassword, "10.0.0.7").status, 429);
    // The result counts the records cleared: one for each of the limit - 10 other users, one for
    // USU2 at this address and one for the address itself. With a limit of 30 that would be 22.
    // USU1's record is already gone.
    EXPECT_EQ(admin::UnlockAddress(m_db->Dsn(), "10.0.0.7"), limit - 10 + 2);
    EXPECT_EQ(LoginAs("USU2", TestDatabase::kServerPassword, "10.0.0.7").status, 200);
    EXPECT_EQ(SecondsLocked("addr:10.0.0.7"), 0);
    EXPECT_THROW(admin::UnlockUser(m_db->Dsn(), "NADIE"), std::runtime_error);
    EXPECT_THROW(admin::UnlockAddress(m_db->Dsn(), "no es una dirección"), std::runtime_error);
}

TEST_P(Sessions, ATokenServesOnlyTheAliasItWasIssuedFor) {
    // "copia" is a copy of "prod" taken with its sessions; it is listed first, where the
    // lookup of a token would meet it first.
    TestDatabase copy(GetParam());
    ServerConfig config = ConfigFor(m_db->Dsn());
    config.databases = {{"prod", m_db->Dsn()}, {"copia", copy.Dsn()}};
    m_app = Application::Open(config);
    const Reply login =
        Call(*m_app, "POST", "/v1/session",
             {{"alias", "prod"}, {"user", "USU1"}, {"password", TestDatabase::kServerPassword}});
    ASSERT_EQ(login.status, 200) << login.body.dump();
    const std::string token = login.body["token"];
    // Copied after the login, so that both databases hold a row for the same token.
    CopySessions(m_db->Dsn(), copy.Dsn());

    const json type = {{"cod_empr", 1},         {"cod_tipc", 1},      {"ini_tipc", "BI"},
                       {"nom_tipc", "GENERAL"}, {"act_usua", "USU1"}, {"act_esta", "A"}};
    ASSERT_EQ(Call(*m_app, "POST", "/v1/providers/DtsPGnTipca/apply",
                   {{"op", "insert"}, {"values", type}}, token)
                  .status,
              200);
    // Counting in both databases shows where the write went, which the 200 alone would not.
    EXPECT_EQ(Count(m_db->Dsn(), "select count(*) from gn_tipca"), 1) << "written in prod";
    EXPECT_EQ(Count(copy.Dsn(), "select count(*) from gn_tipca"), 0) << "not in the copy";

    // The session was served, so on PostgreSQL the server meets the change once the database's
    // notice of it is in.
    admin::DisableUser(m_db->Dsn(), "USU1");
    EXPECT_EQ(AfterChange([&] { return Qbe(token).status; }, 401), 401)
        << "the copied session does not serve the token";
}

TEST_P(Sessions, ASuccessfulLoginClearsTheUsersFailuresAtItsSource) {
    for (const char* source : {"10.0.1.1", "local"}) {
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(LoginAs("USU2", "mala", source).status, 401) << source;
        }
        ASSERT_EQ(LoginAs("USU2", TestDatabase::kServerPassword, source).status, 200) << source;
        // Four failures stay below the five that start a wait. Had the login not cleared the first
        // four, the first failure here would be the fifth and the second would already get 429.
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(LoginAs("USU2", "mala", source).status, 401) << source;
        }
        EXPECT_EQ(LoginAs("USU2", TestDatabase::kServerPassword, source).status, 200) << source;
    }
}

TEST_P(Sessions, ASecondServerOnTheSameDatabaseAcceptsTheToken) {
    const std::string token = Login(*m_app, "USU1");
    auto second = Application::Open(ConfigFor(m_db->Dsn()));
    EXPECT_EQ(Qbe(token, second.get()).status, 200);
    ASSERT_EQ(Call(*second, "DELETE", "/v1/session", json::object(), token).status, 200);
    // This server has not served the token before, so the answer is checked at once, without
    // AfterChange.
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

TEST_P(Sessions, DisablingOrANewPasswordEndsTheUsersSessions) {
    const std::string token = Login(*m_app, "USU1");
    admin::SetPassword(m_db->Dsn(), "USU1", "clave-nueva-2");
    EXPECT_EQ(Qbe(token).status, 401);
    // The old password must stop working along with the sessions opened with it.
    EXPECT_EQ(LoginAs("USU1", TestDatabase::kServerPassword).status, 401);
    const std::string again = Login(*m_app, "USU1", "clave-nueva-2");
    admin::DisableUser(m_db->Dsn(), "USU1");
    EXPECT_EQ(Qbe(again).status, 401);
    EXPECT_EQ(LoginAs("USU1", "clave-nueva-2").status, 401);
    admin::EnableUser(m_db->Dsn(), "USU1");
    // Enabling the user again brings back the login with the password set before the user was
    // disabled.
    EXPECT_EQ(LoginAs("USU1", "clave-nueva-2").status, 200);
}

// A session already in use, and so already read by this server, meets each change made through
// another connection at its very next request on SQLite, and on PostgreSQL as soon as the
// database's notice of it is in (within KeptSessions' bound), however often it was served before.
struct ElsewhereCase {
    const char* name;
    // Receives the fixture for changes made in plain SQL and the token for those that act on the
    // session itself.
    std::function<void(Sessions& test, const std::string& token)> change;
    int qbeStatus;
    int insertInCompanyOne; // the session was used in company 3 before the change
};

TEST_P(Sessions, AChangeMadeElsewhereReachesTheNextRequestOfASessionInUse) {
    const std::string dsn = m_db->Dsn();
    // The order matters, because the cases share one database: the grant undoes the revocation
    // before it, and disabling USU1 comes last since no later case could log in. The new password
    // equals the old one for the same reason. A revoked company leaves the session in force, so
    // reads stay at 200 and only the insert in company 1 gets 403.
    const std::vector<ElsewhereCase> cases = {
        {"nothing changed", [](Sessions&, const std::string&) {}, 200, 200},
        {"session row deleted",
         [](Sessions& test, const std::string&) {
             test.ExecSql("delete from qgn_sessions where user_code = ?", {"USU1"});
         },
         401, 401},
        {"logout on a second server",
         [dsn](Sessions&, const std::string& token) {
             auto second = Application::Open(ConfigFor(dsn));
             ASSERT_EQ(Call(*second, "DELETE", "/v1/session", json::object(), token).status, 200);
         },
         401, 401},
        {"new password",
         [dsn](Sessions&, const std::string&) {
             admin::SetPassword(dsn, "USU1", TestDatabase::kServerPassword);
         },
         401, 401},
        {"company revoked",
         [dsn](Sessions&, const std::string&) { admin::Revoke(dsn, "USU1", {1}); }, 200, 403},
        {"company granted again",
         [dsn](Sessions&, const std::string&) { admin::Grant(dsn, "USU1", {1}); }, 200, 200},
        {"user disabled", [dsn](Sessions&, const std::string&) { admin::DisableUser(dsn, "USU1"); },
         401, 401},
    };
    // Each insert takes a new number, so neither a later case nor a retry inside AfterChange can
    // collide with a row already stored.
    int type = 0;
    for (const ElsewhereCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string token = Login(*m_app, "USU1");
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(Qbe(token).status, 200);
        }
        // A write in company 3 puts the session to use for saving before the change, without
        // touching company 1, whose access the cases alter.
        ASSERT_EQ(Call(*m_app, "POST", "/v1/providers/DtsPGnTipca/apply",
                       {{"op", "insert"}, {"values", TipcaRow(3, ++type, "BI", "ANTES")}}, token)
                      .status,
                  200);
        c.change(*this, token);
        EXPECT_EQ(AfterChange([&] { return Qbe(token).status; }, c.qbeStatus), c.qbeStatus);
        EXPECT_EQ(AfterChange(
                      [&] {
                          return Call(*m_app, "POST", "/v1/providers/DtsPGnTipca/apply",
                                      {{"op", "insert"},
                                       {"values", TipcaRow(1, ++type, "BI", "DESPUES")}},
                                      token)
                              .status;
                      },
                      c.insertInCompanyOne),
                  c.insertInCompanyOne);
    }
}

TEST_P(Sessions, GrantAndRevokeChangeWhatTheUserSees) {
    admin::Grant(m_db->Dsn(), "USU2", {1});
    // Each check logs in afresh because the list of companies is part of the login's answer.
    Reply reply = LoginAs("USU2", TestDatabase::kServerPassword);
    EXPECT_EQ(reply.body["companies"].size(), 2u);
    admin::Revoke(m_db->Dsn(), "USU2", {1, 2});
    reply = LoginAs("USU2", TestDatabase::kServerPassword);
    EXPECT_TRUE(reply.body["companies"].empty());
    // An unknown company, a user code already taken and a company number already taken are each
    // refused with an exception.
    EXPECT_THROW(admin::Grant(m_db->Dsn(), "USU2", {99}), std::runtime_error);
    EXPECT_THROW(admin::AddUser(m_db->Dsn(), "USU2", "otra-clave-9", false, {1}),
                 std::runtime_error);
    EXPECT_THROW(admin::AddCompany(m_db->Dsn(), 1, "REPETIDA"), std::runtime_error);
}

TEST_P(Sessions, HealthGivesTheSchemaVersion) {
    EXPECT_EQ(admin::SchemaVersion(m_db->Dsn()), schema::kCurrentVersion);
    const Reply health = Call(*m_app, "GET", "/v1/health", nullptr);
    EXPECT_EQ(health.status, 200);
    json database = {{"reachable", true}, {"schema", schema::kCurrentVersion}, {"storing", true}};
    // A PostgreSQL database names the server its connection reached, never the password.
    if (m_db->GetEngine() == Engine::Postgres) {
        database["server"] = {{"host", ParseDsn(m_db->Dsn()).host.toStdString()}, {"port", 5432}};
    }
    // Comparing the whole body makes the test fail on any field that should not be there, not just
    // on a wrong value.
    EXPECT_EQ(health.body, json({{"status", "ok"},
                                 {"schema", schema::kCurrentVersion},
                                 {"databases", json::array({database})}}));
    EXPECT_EQ(Call(*m_app, "GET", "/v1/ready", nullptr).status, 200);
}

// Several databases, one of them a PostgreSQL with no server behind its socket folder: the
// others are served, and health and readiness say which one is missing.
TEST(SeveralDatabases, OneDownAtStartLeavesTheOthersServedAndHealthSaysSo) {
    TestDatabase uno(Engine::Sqlite);
    qv::testing::TempDir nowhere;
    ServerConfig config = ConfigFor(uno.Dsn());
    config.databases["caida"] = "postgresql://postgres@/calen?host=" + nowhere.Path().string();
    // The same SQLite file as "default" under a second alias, so health lists three entries for
    // two databases.
    config.databases["otra"] = uno.Dsn();
    auto app = Application::Open(config);

    const Reply login =
        Call(*app, "POST", "/v1/session",
             {{"alias", "default"}, {"user", "USU1"}, {"password", TestDatabase::kServerPassword}});
    ASSERT_EQ(login.status, 200) << login.body.dump();
    const std::string token = login.body["token"];
    const Reply records =
        Call(*app, "POST", "/v1/providers/DtsPQBE/records", {{"params", json::array()}}, token);
    EXPECT_EQ(records.status, 200) << records.body.dump();

    const Reply health = Call(*app, "GET", "/v1/health", nullptr);
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body["status"], "degraded");
    // In the configuration's order: caida, default, otra; no alias is named.
    EXPECT_EQ(health.body["databases"][0],
              json({{"reachable", false}, {"schema", 0}, {"storing", false}}));
    EXPECT_EQ(health.body["databases"][1],
              json({{"reachable", true}, {"schema", schema::kCurrentVersion}, {"storing", true}}));
    EXPECT_EQ(health.body.dump().find("caida"), std::string::npos) << health.body.dump();
    // Health answers 200 even when degraded and puts the trouble in its body, while readiness
    // fails by its status as soon as one database is missing.
    EXPECT_EQ(Call(*app, "GET", "/v1/ready", nullptr).status, 503);

    const Reply down =
        Call(*app, "POST", "/v1/session",
             {{"alias", "caida"}, {"user", "USU1"}, {"password", TestDatabase::kServerPassword}});
    EXPECT_EQ(down.status, 500) << down.body.dump();
    EXPECT_EQ(down.body["error"]["message"],
              "El servidor no pudo conectar con la base de datos; inténtelo más tarde.");

    // One reachable database was enough for Open above; with none at all it must throw.
    ServerConfig allDown;
    allDown.databases["caida"] = config.databases["caida"];
    allDown.databases["tambien"] = config.databases["caida"];
    EXPECT_THROW(Application::Open(allDown), std::runtime_error);
}

// What the server logs while `during` runs: its standard error is a file meanwhile.
std::string LoggedDuring(const std::string& file, const std::function<void()>& during) {
    // Keeps a second descriptor for the real standard error, so that it can be put back after the
    // run.
    const int saved = ::dup(STDERR_FILENO);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    during();
    // Flushed while standard error is still the file; lines written after the switch back would be
    // missing from the result.
    qgn::server::log::Flush(2000);
    ::dup2(saved, STDERR_FILENO);
    ::close(fd);
    ::close(saved);
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Anyone may ask for health as often as he likes: a burst of calls asks the databases once per
// interval, which a database that does not answer shows as one log line instead of one a call.
TEST(SeveralDatabases, HealthAsksTheDatabasesOncePerIntervalWhateverTheCalls) {
    TestDatabase uno(Engine::Sqlite);
    qv::testing::TempDir nowhere;
    ServerConfig config = ConfigFor(uno.Dsn());
    config.databases["caida"] = "postgresql://postgres@/calen?host=" + nowhere.Path().string();
    auto app = Application::Open(config);
    int degraded = 0;
    const std::string log = LoggedDuring(uno.File("stderr.log"), [&] {
        for (int i = 0; i < 20; ++i) {
            const Reply health = Call(*app, "GET", "/v1/health", nullptr);
            degraded += health.body["status"] == "degraded" ? 1 : 0;
        }
    });
    // Calls that do not ask the databases again must still report the last known state, so all
    // twenty say degraded.
    EXPECT_EQ(degraded, 20);
    std::size_t asked = 0;
    // Counts the log lines about the missing database by searching on from just past each match.
    for (std::size_t at = log.find("«caida» no responde: "); at != std::string::npos;
         at = log.find("«caida» no responde: ", at + 1)) {
        ++asked;
    }
    EXPECT_EQ(asked, 1u) << log;
}

// Another process holds the SQLite file's write lock (a long save, a backup) just when a
// session's idle clock falls due: the read does not wait the busy timeout for it, nor fail.
TEST(SessionsIdleClock, AReadWhoseClockIsDueDoesNotWaitForAnotherWriter) {
    TestDatabase db(Engine::Sqlite);
    ServerConfig config = ConfigFor(db.Dsn());
    config.sessionIdleSeconds = 4; // due after 2 s
    auto app = Application::Open(config);
    const std::string token = Login(*app, "USU1");
    // Past the 2 s at which the clock falls due, yet short of the 4 s that would end the session.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    Database other(ParseDsn(db.Dsn()), true);
    // Takes SQLite's write lock at once, before anything is written, and holds it until the
    // rollback.
    other.ExecDirect("BEGIN IMMEDIATE");
    const auto start = std::chrono::steady_clock::now();
    const Reply read =
        Call(*app, "POST", "/v1/providers/DtsPQBE/records", {{"params", json::array()}}, token);
    const auto took = std::chrono::steady_clock::now() - start;
    other.ExecDirect("ROLLBACK");
    EXPECT_EQ(read.status, 200) << read.body.dump();
    // SQLite's busy timeout is 10 s.
    EXPECT_LT(took, std::chrono::seconds(5));
}

// Runs every TEST_P above once on each engine, with the engine as GetParam().
INSTANTIATE_TEST_SUITE_P(Engines, Sessions, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         qv::testing::EngineParamName);

TEST(SessionsOpen, AnUninitialisedOrMissingDatabaseIsRefusedClearly) {
    qv::testing::TempDir dir;
    ServerConfig config;
    config.databases["x"] = dir.File("missing.db");
    EXPECT_THROW(Application::Open(config), std::runtime_error);
    // SQLite by default creates a missing file when it opens it, so a refusal alone would not show
    // that nothing was left behind.
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing.db"))) << "Open creates nothing";
}

} // namespace
