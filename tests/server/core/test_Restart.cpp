// A PostgreSQL restart under a running server: every worker thread holds a connection that the
// restart closes, and the next request of each must still be answered.
#include "ServerTestSupport.h"
#include "server/core/storage/Database.h"
#include "server/core/storage/Dsn.h"
#include "server/core/storage/Schema.h"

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

// The connection dies as the change commits (here its own backend is ended by a trigger deferred
// to the commit; in production, the database stopping at that moment): the change may have been
// stored or not, and the client must be told that rather than that it failed.
TEST(PostgresRestart, AWriteWhoseConnectionBreaksAtItsCommitIsReportedAsPerhapsStored) {
    QV_REQUIRE_PG();
    TestDatabase db(Engine::Postgres);
    auto app = Application::Open(ConfigFor(db.Dsn()));
    const std::string token = Login(*app, "USU1");
    // DDL cannot be prepared: run straight.
    Database direct(ParseDsn(db.Dsn()), true);
    direct.ExecDirect("create function qgn_test_end_backend() returns trigger language plpgsql as "
                      "'begin perform pg_terminate_backend(pg_backend_pid()); return null; end'");
    direct.ExecDirect("create constraint trigger qgn_test_end_at_commit after insert on gn_tipca "
                      "deferrable initially deferred for each row execute function "
                      "qgn_test_end_backend()");
    const Reply saved = Call(*app, "POST", "/v1/providers/DtsPGnTipca/apply",
                             {{"op", "insert"}, {"values", TipcaRow(1, 7, "BI", "Tipo")}}, token);
    EXPECT_EQ(saved.status, 500) << saved.body.dump();
    EXPECT_EQ(saved.body["error"]["message"],
              "Se perdió la conexión con la base de datos mientras se guardaba: puede que el "
              "cambio se haya guardado o no. Vuelva a leer los datos antes de repetirlo.");
    direct.ExecDirect("drop trigger qgn_test_end_at_commit on gn_tipca");
    const Reply read = Call(
        *app, "POST", "/v1/providers/DtsPGnTipca/records",
        {{"params", {Param("CODEMPR", "smallint", 1), Param("INITIPC", "string", "BI")}}}, token);
    EXPECT_EQ(read.status, 200) << "the next request opens a new connection";
}

} // namespace
