// Servers on one PostgreSQL database keep the sessions they read and drop them on the database's
// notices: a change made anywhere reaches every server's next requests within a bound, and while
// a server cannot listen it checks every request in the database again.
#include "ServerProcess.h"
#include "ServerTestSupport.h"
#include "server/core/Admin.h"
#include "server/core/access/SessionNotices.h"
#include "server/core/storage/Database.h"
#include "server/core/storage/Dsn.h"

#include <QSqlQuery>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

using namespace qgn::server;
using namespace qv::testing;

namespace {

using Clock = std::chrono::steady_clock;

// How long a change may take to reach a server that keeps sessions: the longest it trusts a
// copy without word from its connection, and a margin for a loaded machine.
constexpr auto kBound = sessions::KeptSessions::kTrustWindow + std::chrono::milliseconds(1000);

// The milliseconds until `status` answers `expected`, -1 when it had not within kBound.
int MillisUntil(const std::function<int()>& status, int expected) {
    const auto start = Clock::now();
    while (true) {
        if (status() == expected) {
            return static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
                    .count());
        }
        if (Clock::now() - start > kBound) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A qgncalen-server of the cluster, as a client reaches it over HTTP.
class Member {
public:
    Member(const std::string& dsn, const std::string& log) : m_server(ServerExe(), dsn, log) {}

    void Start() {
        ASSERT_GE(m_server.Start(), 0) << m_server.Output();
        m_client = std::make_unique<httplib::Client>("127.0.0.1", m_server.Port());
    }

    std::string Login(const std::string& user) {
        const json body = {
            {"alias", "x"}, {"user", user}, {"password", TestDatabase::kServerPassword}};
        const auto reply = m_client->Post("/v1/session", body.dump(), "application/json");
        if (!reply || reply->status != 200) {
            ADD_FAILURE() << "the login was refused";
            return {};
        }
        return json::parse(reply->body).at("token").get<std::string>();
    }

    int Status(const std::string& method, const std::string& path, const std::string& token) {
        const httplib::Headers headers = {{"Authorization", "Bearer " + token}};
        const auto reply = method == "DELETE" ? m_client->Delete(path, headers)
                                              : m_client->Post(path, headers, json::object().dump(),
                                                               "application/json");
        return reply ? reply->status : 0;
    }

    // A read of the user's calendar types: served only to a session in force.
    int Qbe(const std::string& token) {
        return Status("POST", "/v1/providers/DtsPQBE/records", token);
    }

private:
    ServerProcess m_server;
    std::unique_ptr<httplib::Client> m_client;
};

struct ClusterCase {
    const char* name;
    // Made through another connection than the servers', or through the first server.
    std::function<void(const std::string& dsn, Member& first, const std::string& token)> change;
};

TEST(SessionNotices, AChangeReachesTheNextRequestsOfEveryServerWithinTheBound) {
    QV_REQUIRE_PG();
    TestDatabase db(Engine::Postgres);
    Member first(db.Dsn(), db.File("first.log"));
    Member second(db.Dsn(), db.File("second.log"));
    first.Start();
    second.Start();
    const std::vector<ClusterCase> cases = {
        {"user disabled", [](const std::string& dsn, Member&,
                             const std::string&) { admin::DisableUser(dsn, "USU1"); }},
        {"new password",
         [](const std::string& dsn, Member&, const std::string&) {
             admin::EnableUser(dsn, "USU1");
             admin::SetPassword(dsn, "USU1", TestDatabase::kServerPassword);
         }},
        {"logout on the first server",
         [](const std::string&, Member& on, const std::string& token) {
             ASSERT_EQ(on.Status("DELETE", "/v1/session", token), 200);
         }},
    };
    for (const ClusterCase& c : cases) {
        SCOPED_TRACE(c.name);
        admin::EnableUser(db.Dsn(), "USU1");
        const std::string token = first.Login("USU1");
        ASSERT_FALSE(token.empty());
        // Served again and again, so that each server has the session kept.
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(first.Qbe(token), 200);
            ASSERT_EQ(second.Qbe(token), 200);
        }
        c.change(db.Dsn(), first, token);
        for (Member* member : {&first, &second}) {
            EXPECT_GE(MillisUntil([&] { return member->Qbe(token); }, 401), 0)
                << "a server still served the session "
                << std::chrono::duration_cast<std::chrono::milliseconds>(kBound).count()
                << " ms after the change";
            EXPECT_EQ(member->Qbe(token), 401) << "and it stays refused";
        }
    }
}

// Straight SQL through a connection of the test's own, opened while the database still takes
// new connections.
class Probe {
public:
    explicit Probe(const std::string& dsn) : m_db(ParseDsn(dsn), true) {}

    int Count(const QString& sql) {
        QSqlQuery query = m_db.Prepare(sql);
        Database::Exec(query);
        return query.next() ? query.value(0).toInt() : -1;
    }
    void Exec(const QString& sql) { m_db.ExecDirect(sql); }

    int Listeners() {
        return Count("select count(*) from pg_stat_activity where application_name = "
                     "'qgncalen-server avisos' and datname = current_database()");
    }

    // Waits until the count of listening connections is `count`; false when it was not within
    // a few seconds.
    bool WaitForListeners(int count) {
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (Listeners() != count) {
            if (Clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

private:
    Database m_db;
};

TEST(SessionNotices, AServerThatCannotListenChecksEveryRequestUntilItListensAgain) {
    QV_REQUIRE_PG();
    TestDatabase db(Engine::Postgres);
    Probe probe(db.Dsn());
    auto app = Application::Open(ConfigFor(db.Dsn()));
    const std::string token = Login(*app, "USU1");
    const auto qbe = [&] {
        return Call(*app, "POST", "/v1/providers/DtsPQBE/records", json::object(), token).status;
    };
    ASSERT_TRUE(probe.WaitForListeners(1));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(qbe(), 200);
    }
    // The notice connection is cut, and no new one can be opened: what changes now is told to
    // nobody.
    const std::string name = ParseDsn(db.Dsn()).database.toStdString();
    PgCluster::Shared()->Sql("alter database " + name + " allow_connections false");
    probe.Exec("select pg_terminate_backend(pid) from pg_stat_activity where application_name = "
               "'qgncalen-server avisos' and datname = current_database()");
    ASSERT_TRUE(probe.WaitForListeners(0));
    // Whatever the server made of the cut, no copy is trusted past this.
    std::this_thread::sleep_for(sessions::KeptSessions::kTrustWindow +
                                std::chrono::milliseconds(200));
    const auto started = Clock::now();
    probe.Exec("update qgn_users set active = 0 where user_code = 'USU1'");
    EXPECT_EQ(qbe(), 401) << "the very next request is checked";
    probe.Exec("update qgn_users set active = 1 where user_code = 'USU1'");
    EXPECT_EQ(qbe(), 200);
    ASSERT_LT(Clock::now() - started, std::chrono::seconds(1)) << "no listener came back meanwhile";

    PgCluster::Shared()->Sql("alter database " + name + " allow_connections true");
    ASSERT_TRUE(probe.WaitForListeners(1)) << "the server listens again";
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(qbe(), 200);
    }
    probe.Exec("update qgn_users set active = 0 where user_code = 'USU1'");
    EXPECT_GE(MillisUntil(qbe, 401), 0);
}

} // namespace
