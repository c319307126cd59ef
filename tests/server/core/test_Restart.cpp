// A PostgreSQL restart under a running server: every worker thread holds a connection that the
// restart closes, and the next request of each must still be answered.
#include "ServerTestSupport.h"
#include "server/core/Schema.h"

#include <array>
#include <condition_variable>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

using namespace qgn::server;
using namespace qv::testing;

namespace {

// Runs a shell command; its output goes into the failure message when it fails.
void RunOrFail(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr) << command;
    std::array<char, 512> chunk{};
    while (std::fgets(chunk.data(), chunk.size(), pipe)) {
        output += chunk.data();
    }
    ASSERT_EQ(::pclose(pipe), 0) << command << "\n" << output;
}

void RestartCluster(const char* mode) {
    const auto cluster = qv::testing::PgCluster::Shared();
    const std::string dir = cluster->SocketDir();
    const std::string asOwner = ::geteuid() == 0 ? "runuser -u postgres -- " : "";
    // pg_ctl starts the server again with the options it was first started with.
    RunOrFail(asOwner + qv::testing::PgCluster::BinDir() + "/pg_ctl -D '" + dir +
              "/data' -w -t 60 -m " + mode + " -l '" + dir + "/server.log' restart");
}

TEST(PostgresRestart, EveryWorkerAnswersItsNextRequestAfterTheRestart) {
    QV_REQUIRE_PG();
    TestDatabase db(Engine::Postgres);
    auto app = Application::Open(ConfigFor(db.Dsn()));
    const std::string token = Login(*app, "USU1");

    constexpr std::size_t kWorkers = 4;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t ready = 0;
    bool restarted = false;
    std::vector<std::vector<int>> statuses(kWorkers);
    std::vector<std::thread> workers;
    for (std::size_t w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            const auto records = [&] {
                return Call(*app, "POST", "/v1/providers/DtsPQBE/records", json::object(), token)
                    .status;
            };
            statuses[w].push_back(records());
            std::unique_lock lock(mutex);
            ++ready;
            changed.notify_all();
            changed.wait(lock, [&] { return restarted; });
            lock.unlock();
            // Half the workers meet the closed connection with the health check, which must
            // not read it as a database without a schema.
            if (w % 2 == 0) {
                const Reply health = Call(*app, "GET", "/v1/health", nullptr);
                statuses[w].push_back(
                    health.body.value("schema", 0) == schema::kCurrentVersion ? health.status : -1);
            }
            for (int i = 0; i < 3; ++i) {
                statuses[w].push_back(records());
            }
            if (w % 2 == 1) {
                const Reply health = Call(*app, "GET", "/v1/health", nullptr);
                statuses[w].push_back(
                    health.body.value("schema", 0) == schema::kCurrentVersion ? health.status : -1);
            }
            statuses[w].push_back(
                Call(
                    *app, "POST", "/v1/session",
                    {{"alias", "x"}, {"user", "USU2"}, {"password", TestDatabase::kServerPassword}})
                    .status);
        });
    }
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return ready == kWorkers; });
    }
    RestartCluster("fast");
    {
        std::lock_guard lock(mutex);
        restarted = true;
    }
    changed.notify_all();
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (std::size_t w = 0; w < kWorkers; ++w) {
        EXPECT_EQ(statuses[w], std::vector<int>({200, 200, 200, 200, 200, 200})) << "worker " << w;
    }
}

} // namespace
