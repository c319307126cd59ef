// A qgncalen-server process killed with SIGKILL at random moments while 8 clients save months,
// then started again: every acknowledged day is there (its value or a later one), the SQLite
// file passes its integrity and foreign-key checks, and the server answers again within 2 s.
// QV_REL_CRASHES sets the number of cycles (25 here, 500 in scripts/soak.sh).
#include "RelKnobs.h"
#include "ReliabilitySupport.h"
#include "SaveLoad.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>
#include <random>
#include <thread>

using namespace qgn::reliability;

namespace {

TEST(CrashRestart, SigkillMidSaveLosesNothingAcknowledged) {
    const int cycles = Knob("QV_REL_CRASHES", 25);
    const int clients = 8;
    TestDatabase db(Engine::Sqlite);
    qv::testing::TempDir logs("qgn-crash");
    ServerProcess server(qv::testing::ServerExe(), db.Dsn(), logs.File("server.log"));
    ASSERT_GE(server.Start(), 0) << "the server did not start; " << server.Output();
    ASSERT_FALSE(StoreTypes(server.Port(), clients, "CAIDA").empty());

    std::vector<std::unique_ptr<MonthSaver>> savers;
    for (int i = 0; i < clients; ++i) {
        savers.push_back(std::make_unique<MonthSaver>(server.Port(), "USU1", 1, i + 1, 3000 + i));
    }
    SaverThreads threads(savers, Clock::now() + std::chrono::hours(1));
    std::mt19937 random(7);
    int slowest = 0;
    int failedStarts = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 400));
        server.Kill();
        const int ms = server.Start(2000);
        if (ms < 0) {
            ++failedStarts;
            if (server.Start(5000) < 0) {
                ADD_FAILURE() << "the server does not start again; " << server.Output();
                break;
            }
        }
        slowest = std::max(slowest, ms);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    threads.Stop();
    server.Kill();

    const SaverFigures total = Total(savers);
    const std::vector<const MonthSaver*> all = Views(savers);
    const CheckFigures check = Verify(db.Dsn(), all);
    const std::string integrity = Scalar(db.Dsn(), "pragma integrity_check");
    const std::string foreignKeys = Scalar(db.Dsn(), "pragma foreign_key_check");
    std::printf("[ figures ] SQLite crash mid-save: %d SIGKILL cycles under %d clients: %ld posts "
                "acknowledged, %ld unanswered, %ld days checked, %ld lost, %ld stale, %ld "
                "phantom, %ld torn, %ld duplicate keys; integrity_check %s, foreign_key_check "
                "%s; slowest restart to a health answer %d ms, %d over 2 s\n",
                cycles, clients, total.acked, total.unknown, check.days, check.lost, check.stale,
                check.phantom, check.torn, check.duplicates, integrity.c_str(),
                foreignKeys.empty() ? "empty" : foreignKeys.c_str(), slowest, failedStarts);
    ExpectEveryAcknowledgedPostKept(total, check);
    EXPECT_EQ(integrity, "ok");
    EXPECT_EQ(foreignKeys, "");
    EXPECT_EQ(failedStarts, 0);
    EXPECT_EQ(total.refused, 0);
}

} // namespace
