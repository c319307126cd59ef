// Logins with the limits the server ships with (not the raised one of LiveServer): the stored
// hash's cost, refusals that say nothing about which half was wrong, failures slowed and
// limited per account at each source and per address even when they arrive all at once, an
// attacked account still open to its owner elsewhere, and tokens that are
// long, new at every login and dead after logout or idle time.
#include "ReliabilitySupport.h"
#include "server/http/HttpFront.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sodium.h>
#include <thread>
#include <vector>

using namespace qgn::reliability;
using qgn::server::Application;
using qgn::server::HttpFront;
using qgn::server::HttpOptions;
using qgn::server::ServerConfig;
using qv::testing::Call;

namespace {

// A server on the shipped login policy, reachable both in process (with any peer address) and
// over HTTP on 127.0.0.1.
class ShippedServer {
public:
    // The overrides are copied whole and then just the "principal" database is replaced with the
    // test's own, so a caller can change one setting, such as sessionIdleSeconds, and keep the
    // shipped values of the rest. LoginBody sends the same alias, so the two names must change
    // together.
    ShippedServer(Engine backend, const ServerConfig& overrides = {}) : m_db(backend) {
        ServerConfig config = overrides;
        config.databases["principal"] = m_db.Dsn();
        m_app = Application::Open(config);
        HttpOptions options;
        // Port 0 lets the system pick a free port; clients learn the real one from Port(), which
        // is meaningful once Start() has run.
        options.port = 0;
        // More threads than the 16 clients of the burst test, so that its logins can be handled
        // side by side and not one after another.
        options.threads = 24;
        m_front = std::make_unique<HttpFront>(*m_app, options);
        m_front->Start();
    }
    // The front is stopped before any member goes. Members are then destroyed in reverse order,
    // front, application, database, so neither layer outlives the one it was built on; keep the
    // declarations in this order.
    ~ShippedServer() { m_front->Stop(); }

    Application& App() { return *m_app; }
    int Port() const { return m_front->Port(); }
    const std::string& Dsn() const { return m_db.Dsn(); }

private:
    TestDatabase m_db;
    std::unique_ptr<Application> m_app;
    std::unique_ptr<HttpFront> m_front;
};

json LoginBody(const std::string& user, const std::string& password) {
    return {{"alias", "principal"}, {"user", user}, {"password", password}};
}

int LoginFrom(Application& app, const std::string& peer, const std::string& user,
              const std::string& password) {
    return Call(app, "POST", "/v1/session", LoginBody(user, password), {}, peer).status;
}

// Runs every attempt at once, each on its own thread, and gives back their statuses in order.
std::vector<int> AllAtOnce(const std::vector<std::function<int()>>& attempts) {
    // Sized before any thread starts, so each thread writes an element of its own and the vector
    // never reallocates under them; that is why no lock is needed.
    std::vector<int> statuses(attempts.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        // The index is captured by value because the loop goes on changing it; the rest is
        // captured by reference, which holds because every thread is joined before this function
        // returns.
        threads.emplace_back([&, i] { statuses[i] = attempts[i](); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return statuses;
}

long CountOf(const std::vector<int>& statuses, int status) {
    return std::count(statuses.begin(), statuses.end(), status);
}

class Logins : public ::testing::TestWithParam<Engine> {
protected:
    // The Postgres requirement is checked for that parameter alone, so the Sqlite run of each test
    // does not depend on it.
    void SetUp() override {
        if (GetParam() == Engine::Postgres) {
            QV_REQUIRE_PG();
        }
    }
};

TEST_P(Logins, StoredHashIsArgon2idAtOrAboveOwaspMinimum) {
    TestDatabase db(GetParam());
    // The hash is read straight from the table, so the test judges what was really stored for the
    // user and not a configured figure.
    const std::string hash =
        Scalar(db.Dsn(), "select password_hash from qgn_users where user_code = 'USU1'");
    std::smatch parts;
    // The three groups catch memory, passes and lanes: "$argon2id$v=19$m=19456,t=2,p=1$..." gives
    // 19456, 2 and 1. It has to be an ASSERT because the groups are read below, and a mismatch
    // prints no more than 40 characters of the hash.
    ASSERT_TRUE(std::regex_search(
        hash, parts, std::regex(R"(^\$argon2id\$v=19\$m=(\d+),t=(\d+),p=(\d+)\$[^$]+\$[^$]+$)")))
        << hash.substr(0, 40);
    const long memoryKiB = std::stol(parts[1]);
    const long passes = std::stol(parts[2]);
    const long lanes = std::stol(parts[3]);
    // OWASP's equivalent minimum configurations of Argon2id (memory in KiB, iterations).
    const std::vector<std::pair<long, long>> minimums = {
        {47104, 1}, {19456, 2}, {12288, 3}, {9216, 4}, {7168, 5}};
    // Both figures must reach those of one and the same row. For example m=20000 with t=2 passes
    // by the row {19456, 2}, while m=20000 with t=1 fails: the row for one pass asks for 47104 and
    // the others ask for more passes.
    const bool meets = std::any_of(minimums.begin(), minimums.end(), [&](const auto& minimum) {
        return memoryKiB >= minimum.first && passes >= minimum.second;
    });
    EXPECT_TRUE(meets) << "m=" << memoryKiB << " t=" << passes;
    EXPECT_GE(lanes, 1);
    std::printf("[ figures ] %s stored hash: argon2id m=%ld KiB t=%ld p=%ld\n",
                EngineName(GetParam()).c_str(), memoryKiB, passes, lanes);
}

TEST_P(Logins, EveryRefusalAnswersAlikeAndLate) {
    ShippedServer server(GetParam());
    // The user is disabled directly in the table after the server has started, so the login has to
    // notice it from the stored row.
    Scalar(server.Dsn(), "update qgn_users set active = 0 where user_code = 'USU2'");
    struct Row {
        const char* name;
        std::string user;
        std::string password;
    };
    // Each row uses a different user, so no account fails twice from this address. In the last
    // three rows the password is the one the server's users have, which leaves the user as the
    // sole reason for the refusal.
    const std::vector<Row> rows = {
        {"wrong password", "USU1", "otra-clave"},
        {"unknown user", "NADIE", TestDatabase::kServerPassword},
        {"disabled user with its password", "USU2", TestDatabase::kServerPassword},
        {"user code too long", std::string(40, 'U'), TestDatabase::kServerPassword},
    };
    Client client(server.Port());
    std::set<std::string> bodies;
    for (const Row& row : rows) {
        // The clock is steady, so a change of the system time cannot shorten or stretch the
        // measured wait.
        const auto start = std::chrono::steady_clock::now();
        const HttpReply reply = client.Post("/v1/session", LoginBody(row.user, row.password));
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(reply.status, 401) << row.name;
        // Only a lower bound is checked, since a busy machine may answer later. The delay comes
        // from a default ServerConfig, the same one this server was opened with.
        EXPECT_GE(took, std::chrono::milliseconds(ServerConfig().loginFailureDelayMs)) << row.name;
        // A set keeps one copy of equal replies, so four identical refusals leave a single element
        // and any difference adds another.
        bodies.insert(reply.raw);
    }
    ASSERT_EQ(bodies.size(), 1u) << "the refusals differ";
    EXPECT_NE(bodies.begin()->find("Usuario o contraseña incorrectos."), std::string::npos)
        << *bodies.begin();
}

TEST_P(Logins, AnAccountAttackedFromManyAddressesStaysOpenToItsOwner) {
    ShippedServer server(GetParam());
    Application& app = server.App();
    const int limit = ServerConfig().loginMaxFailures;
    std::vector<std::function<int()>> attempts;
    for (int i = 0; i < limit; ++i) {
        attempts.push_back(
            [&app, i] { return LoginFrom(app, "10.1.0." + std::to_string(i), "USU1", "mala"); });
        attempts.push_back([&app] { return LoginFrom(app, "10.1.0.200", "USU1", "mala"); });
    }
    const std::vector<int> statuses = AllAtOnce(attempts);
    // All of them are 401 because no pair of account and address goes past its limit: the attempt
    // that reaches the limit is still checked, and the next one is the first to be held back.
    EXPECT_EQ(CountOf(statuses, 401), 2 * limit);
    EXPECT_EQ(LoginFrom(app, "10.1.0.200", "USU1", TestDatabase::kServerPassword), 429)
        << "the right password from the address that failed as often as the limit";
    EXPECT_EQ(LoginFrom(app, "10.1.1.1", "USU1", TestDatabase::kServerPassword), 200)
        << "the owner from a fresh address while the account is attacked";
    EXPECT_EQ(LoginFrom(app, "10.1.0.1", "USU1", TestDatabase::kServerPassword), 200)
        << "from an address that failed once";
}

TEST_P(Logins, AnAddressFailingForManyAccountsHoldsBackOnlyThoseThatFailedThere) {
    ShippedServer server(GetParam());
    Application& app = server.App();
    // This is the limit per address, not the one per account and address used by the other tests.
    const int limit = ServerConfig().loginAddressMaxFailures;
    std::vector<std::function<int()>> attempts;
    for (int i = 0; i < limit; ++i) {
        // Every attempt names a different account, so each pair of account and address fails once
        // and what fills up is the count of the address itself.
        attempts.push_back(
            [&app, i] { return LoginFrom(app, "10.2.0.1", "OTRO" + std::to_string(i), "mala"); });
    }
    EXPECT_EQ(CountOf(AllAtOnce(attempts), 401), limit);
    // OTRO1 has failed here just once, so the 429 comes from the address having reached its limit
    // together with that earlier failure. The two checks after this change one condition each: an
    // account without failures here, then another address.
    EXPECT_EQ(LoginFrom(app, "10.2.0.1", "OTRO1", "mala"), 429)
        << "an account that failed from the waiting address";
    EXPECT_EQ(LoginFrom(app, "10.2.0.1", "USU1", TestDatabase::kServerPassword), 200)
        << "a right login from the waiting address of an account that never failed there";
    EXPECT_EQ(LoginFrom(app, "10.2.0.2", "OTRO1", "mala"), 401)
        << "the failing account from another address";
}

TEST_P(Logins, SuccessfulLoginsDoNotCountAgainstTheirAddress) {
    ShippedServer server(GetParam());
    Application& app = server.App();
    const int limit = ServerConfig().loginMaxFailures;
    // Leaves the address one short of the limit, with the failures spread over different accounts
    // so that USU1 has none of its own when its right logins follow.
    for (int i = 0; i < limit - 1; ++i) {
        EXPECT_EQ(LoginFrom(app, "10.3.0.1", "OTRO" + std::to_string(i), "mala"), 401);
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(LoginFrom(app, "10.3.0.1", "USU1", TestDatabase::kServerPassword), 200)
            << "right login " << i << " after " << limit - 1 << " failures";
    }
}

TEST_P(Logins, ParallelBurstGetsNoMorePasswordChecksThanTheLimit) {
    ShippedServer server(GetParam());
    const int limit = ServerConfig().loginMaxFailures;
    // The burst must stay larger than the limit, or no attempt would be left over to be refused
    // unchecked.
    const int burst = 16;
    std::vector<std::function<int()>> attempts;
    for (int i = 0; i < burst; ++i) {
        // Each attempt opens its own client inside its thread, so the logins travel over separate
        // connections and really meet at the server.
        attempts.push_back([&server] {
            Client client(server.Port());
            return client.Post("/v1/session", LoginBody("USU1", "mala")).status;
        });
    }
    const std::vector<int> statuses = AllAtOnce(attempts);
    // 401 is answered only after the password was checked; 429 before.
    EXPECT_EQ(CountOf(statuses, 401), limit);
    // The rest are refused unchecked (429); on a machine busy with other tests a few may get no
    // answer in time, which checks no password either. None gets in, and the stored count below
    // shows that no more than the limit were checked.
    EXPECT_EQ(CountOf(statuses, 200), 0);
    EXPECT_GE(CountOf(statuses, 429), 1);
    EXPECT_EQ(Scalar(server.Dsn(), "select failures from qgn_login_failures where subject = "
                                   "'pair:USU1|127.0.0.1'"),
              std::to_string(limit));
    // After the burst even the right password is held back, since it comes from the same account
    // and address.
    Client client(server.Port());
    EXPECT_EQ(client.Post("/v1/session", LoginBody("USU1", TestDatabase::kServerPassword)).status,
              429);
    std::printf("[ figures ] %s burst of %d wrong logins: %ld checked (401), %ld refused "
                "unchecked (429)\n",
                EngineName(GetParam()).c_str(), burst, CountOf(statuses, 401),
                CountOf(statuses, 429));
}

TEST_P(Logins, ParallelRightLoginsOfOneUserAndOneAddressAllGetIn) {
    // Eight savers of one office start at once with the same user: being counted before the
    // password check must not make right logins lock each other out.
    ShippedServer server(GetParam());
    // Twice the limit, so that if the count taken before each password check were kept after a
    // success, the later logins would be refused.
    const int parallel = 2 * ServerConfig().loginMaxFailures;
    std::vector<std::function<int()>> attempts;
    for (int i = 0; i < parallel; ++i) {
        attempts.push_back([&server] {
            Client client(server.Port());
            return client.Post("/v1/session", LoginBody("USU1", TestDatabase::kServerPassword))
                .status;
        });
    }
    const std::vector<int> statuses = AllAtOnce(attempts);
    EXPECT_EQ(CountOf(statuses, 200), parallel);
}

// Gives the length of the decoded token in bits, not a measure of its randomness: 22 characters
// decode to 16 bytes, that is 128 bits. Text that is not unpadded URL-safe base64 gives 0 and so
// fails the caller's minimum.
std::size_t TokenBits(const std::string& token) {
    // Decoded base64 is shorter than its text, so a buffer as long as the token is large enough.
    std::vector<unsigned char> bytes(token.size());
    std::size_t size = 0;
    // With no end pointer given, libsodium reports leftover characters as an error, so a token
    // that is only partly valid does not count as a shorter one.
    if (sodium_base642bin(bytes.data(), bytes.size(), token.data(), token.size(), nullptr, &size,
                          nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0) {
        return 0;
    }
    return size * 8;
}

TEST_P(Logins, TokensAreLongNewAtEveryLoginAndStoredOnlyHashed) {
    ShippedServer server(GetParam());
    Client client(server.Port());
    std::set<std::string> tokens;
    const int logins = 4;
    for (int i = 0; i < logins; ++i) {
        const std::string token = client.Login("USU1");
        ASSERT_FALSE(token.empty());
        EXPECT_GE(TokenBits(token), 128u) << token.size() << " characters";
        tokens.insert(token);
    }
    // A repeated token would collapse in the set and leave fewer than four.
    EXPECT_EQ(tokens.size(), static_cast<std::size_t>(logins));
    // The dump of the database and the session's hash are joined so that one search per token
    // covers both.
    const std::string stored =
        Snapshot(server.Dsn()) + Scalar(server.Dsn(), "select token_hash from qgn_sessions");
    // The tokens are used after the last login, so this also shows that a new login does not end
    // the user's earlier sessions.
    for (const std::string& token : tokens) {
        EXPECT_EQ(stored.find(token), std::string::npos);
        EXPECT_EQ(client.Post("/v1/methods/BuscarFechaServidor", json::object(), token).status,
                  200);
    }
}

TEST_P(Logins, TokenRefusedAfterLogout) {
    ShippedServer server(GetParam());
    Client client(server.Port());
    const std::string token = client.Login("USU1");
    // A second session of the same user, there to show that logging out ends one token and not all
    // the user has.
    const std::string other = client.Login("USU1");
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(client.Delete("/v1/session", token).status, 200);
    EXPECT_EQ(client.Post("/v1/methods/BuscarFechaServidor", json::object(), token).status, 401);
    EXPECT_EQ(client.Post("/v1/methods/BuscarFechaServidor", json::object(), other).status, 200)
        << "the user's other session stays open";
}

TEST_P(Logins, TokenRefusedAfterIdleTime) {
    ServerConfig config;
    // Short enough to wait out in a test. The pause below is 3.5 seconds, which leaves 1.5 over
    // the limit, more than rounding to whole seconds can hide.
    config.sessionIdleSeconds = 2;
    ShippedServer server(GetParam(), config);
    Client client(server.Port());
    const std::string token = client.Login("USU1");
    ASSERT_FALSE(token.empty());
    // Accepted first, so the refusal after the pause can be put down to the wait and not to a bad
    // token.
    EXPECT_EQ(client.Post("/v1/methods/BuscarFechaServidor", json::object(), token).status, 200);
    // The stored times keep whole seconds, so a second and a bit may still fall on the edge.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    EXPECT_EQ(client.Post("/v1/methods/BuscarFechaServidor", json::object(), token).status, 401);
}

TEST_P(Logins, TokenRefusedAfterItsLongestLifeHoweverMuchItIsUsed) {
    ServerConfig config;
    // The uses below stop at about 1.5 seconds and the last check comes at 4.5, a second and a
    // half on either side of this limit, so rounding to whole seconds cannot turn either result.
    config.sessionMaxSeconds = 3;
    ShippedServer server(GetParam(), config);
    Client client(server.Port());
    // Taken before the login, so the session is never older than the time measured from here and
    // the uses in the loop stay well inside its life.
    const auto loggedIn = std::chrono::steady_clock::now();
    const std::string token = client.Login("USU1");
    ASSERT_FALSE(token.empty());
    // In use every half second, so never idle; the stored times keep whole seconds.
    while (std::chrono::steady_clock::now() - loggedIn < std::chrono::milliseconds(1500)) {
        EXPECT_EQ(client.Post("/v1/methods/BuscarFechaServidor", json::object(), token).status,
                  200);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // Waits until a moment counted from the login, so the time the requests took does not add to
    // the wait.
    std::this_thread::sleep_until(loggedIn + std::chrono::milliseconds(4500));
    EXPECT_EQ(client.Post("/v1/methods/BuscarFechaServidor", json::object(), token).status, 401);
}

// A failed login removes the rows of failures that are forgotten, so that a code tried once
// from an address and never again does not stay in the table for good.
TEST_P(Logins, ForgottenFailuresAreRemoved) {
    ShippedServer server(GetParam());
    // The two engines need the old time written differently: a plain text for Sqlite and a typed
    // timestamp literal for Postgres.
    const bool sqlite = GetParam() == Engine::Sqlite;
    const std::string longAgo = sqlite ? "'2020-01-01 10:00:00'" : "timestamp '2020-01-01 10:00'";
    // One row of each kind the table holds here, the pair of account and address and the address
    // alone, so the removal is checked for both.
    for (const std::string subject : {"pair:VIEJO|10.9.0.1", "addr:10.9.0.1"}) {
        Scalar(server.Dsn(), "insert into qgn_login_failures (subject, failures, first_failure, "
                             "locked_until) values ('" +
                                 subject + "', 7, " + longAgo + ", " + longAgo + ")");
    }
    // The failing login uses another account and another address, so the old rows cannot go merely
    // because their own subject was touched again.
    EXPECT_EQ(LoginFrom(server.App(), "10.9.0.2", "OTRO", "mala"), 401);
    EXPECT_EQ(Scalar(server.Dsn(), "select count(*) from qgn_login_failures where subject like "
                                   "'%10.9.0.1'"),
              "0");
    EXPECT_EQ(Scalar(server.Dsn(), "select failures from qgn_login_failures where subject = "
                                   "'addr:10.9.0.2'"),
              "1")
        << "the failure just counted stays";
}

INSTANTIATE_TEST_SUITE_P(Engines, Logins, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         qv::testing::EngineParamName);

} // namespace
