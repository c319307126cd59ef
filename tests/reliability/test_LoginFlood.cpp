// Failed logins from many addresses at once, each with a user code never tried before: they
// must neither hold the workers that every other request needs nor be let through a waiting
// address by changing the code. On 127.0.0.1 and a few more addresses of 127.0.0.0/8, for a few
// seconds. QV_REL_LOGIN_ATTACKERS and QV_REL_LOGIN_READS raise the attack's size and length
// (scripts/soak.sh does).
#include "AttackSupport.h"
#include "RelKnobs.h"
#include "ReliabilitySupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace qgn::reliability;
using qgn::server::Application;
using qgn::server::HttpFront;
using qgn::server::HttpOptions;
using qgn::server::ServerConfig;

namespace {

std::string LoginText(const std::string& path, const std::string& user) {
    return JsonPost(
        path,
        json({{"alias", "principal"}, {"user", user}, {"password", "no-es-la-clave"}}).dump());
}

TEST(LoginFlood, FailedLoginsFromManyAddressesHoldNoWorkerOfOtherUsers) {
    TestDatabase db(Engine::Sqlite);
    ServerConfig config = qv::testing::ConfigFor(db.Dsn());
    // Long enough that a read queued behind a waiting failure shows at once.
    config.loginFailureDelayMs = 1500;
    auto app = Application::Open(config);
    HttpOptions options;
    options.port = 0;
    options.threads = 2;
    HttpFront front(*app, options);
    front.Start();
    const int port = front.Port();

    Client client(port);
    const std::string token = client.Login("USU1");
    ASSERT_FALSE(token.empty());
    const auto read = [&] {
        return client.Post("/v1/methods/BuscarFechaServidor", json::object(), token).status == 200;
    };
    const Latencies before = Measure(20, read);

    // Six times as many attackers as workers, each from an address of its own and each attempt
    // with a new code, as a spraying botnet would; half of them spell the path otherwise, which
    // the server still takes for a login.
    const int attackerCount = Knob("QV_REL_LOGIN_ATTACKERS", 12);
    const int reads = Knob("QV_REL_LOGIN_READS", 20);
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0};
    std::atomic<int> refusedOtherSpelling{0};
    std::vector<std::thread> attackers;
    for (int i = 0; i < attackerCount; ++i) {
        attackers.emplace_back([&, i] {
            const std::string source =
                "127.0." + std::to_string(1 + i / 200) + "." + std::to_string(20 + i % 200);
            for (int n = 0; !stop; ++n) {
                const std::string user = "A" + std::to_string(i * 1000 + n);
                const char* path = i % 2 == 0 ? "/v1/session" : "/v1//session/";
                if (StatusFrom(source, port, LoginText(path, user)) == 401) {
                    ++refused;
                    refusedOtherSpelling += i % 2;
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Over two seconds: the first attempts wait out their delay, later ones are checked.
    const Latencies during = Measure(reads, read, 100);
    stop = true;
    for (std::thread& attacker : attackers) {
        attacker.join();
    }
    const Latencies after = Measure(20, read);

    EXPECT_EQ(before.failures + during.failures + after.failures, 0);
    EXPECT_GE(refused.load(), attackerCount) << "the attack did not run";
    EXPECT_GE(refusedOtherSpelling.load(), attackerCount / 2);
    // Behind failures that each held a worker for their delay, half the reads waited longer
    // than the delay itself.
    EXPECT_LT(during.Percentile(50), config.loginFailureDelayMs / 3.0) << during.Text();
    std::printf("[ figures ] %d attackers, 2 workers, delay %d ms, load %.2f: before %s; during "
                "%s; after %s; %d refused logins; peak memory %ld MiB (test and server)\n",
                attackerCount, config.loginFailureDelayMs, LoadAverage(), before.Text().c_str(),
                during.Text().c_str(), after.Text().c_str(), refused.load(), PeakMemoryMiB());
}

// Shipped limits but a short delay, so that the attempts run one after the other quickly.
class Spraying : public ::testing::Test {
protected:
    void SetUp() override {
        ServerConfig config;
        config.databases["principal"] = m_db.Dsn();
        config.loginFailureDelayMs = 0;
        config.loginAddressMaxFailures = 3;
        config.loginAddressBlockFailures = 6;
        m_app = Application::Open(config);
    }

    int LoginFrom(const std::string& peer, const std::string& user,
                  const std::string& password = "mala") {
        return qv::testing::Call(*m_app, "POST", "/v1/session",
                                 {{"alias", "principal"}, {"user", user}, {"password", password}},
                                 {}, peer)
            .status;
    }

    TestDatabase m_db{Engine::Sqlite};
    std::unique_ptr<Application> m_app;
};

TEST_F(Spraying, AnAddressThatGoesOnFailingIsHeldBackWhateverCodeItTries) {
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(LoginFrom("10.7.0.1", "NUEVO" + std::to_string(i)), 401) << i;
    }
    EXPECT_EQ(LoginFrom("10.7.0.1", "OTRO9"), 429) << "a code never tried there";
    EXPECT_EQ(LoginFrom("10.7.0.1", "USU1", TestDatabase::kServerPassword), 429)
        << "a right password from the blocked address";
    EXPECT_EQ(LoginFrom("10.7.0.2", "USU1", TestDatabase::kServerPassword), 200)
        << "from another address";
}

TEST_F(Spraying, IPv6SourcesAreCountedByTheirSlash64) {
    const int limit = 3; // the address's, set above
    for (int i = 0; i < limit; ++i) {
        EXPECT_EQ(LoginFrom("2001:db8:5:5::" + std::to_string(i + 1), "USU1"), 401) << i;
    }
    EXPECT_EQ(LoginFrom("2001:db8:5:5:ffff::99", "USU1", TestDatabase::kServerPassword), 429)
        << "another address of the same /64";
    EXPECT_EQ(LoginFrom("2001:db8:5:6::1", "USU1", TestDatabase::kServerPassword), 200)
        << "the next /64";
    EXPECT_EQ(Scalar(m_db.Dsn(), "select failures from qgn_login_failures where subject = "
                                 "'addr:2001:db8:5:5::/64'"),
              std::to_string(limit));
}

} // namespace
