// A qgncalen-server process killed with SIGKILL at random moments while 8 clients save months,
// then started again: every acknowledged day is there (its value or a later one), the SQLite
// file passes its integrity and foreign-key checks, and the server answers again within 2 s.
// Then the same with 16 clients and kills close together, so that each kill finds several
// changes waiting for the writer together, the group that shares one commit being formed or
// committed. QV_REL_CRASHES sets the number of cycles (25 here, 500 in scripts/soak.sh).
#include "RelKnobs.h"
#include "ReliabilitySupport.h"
#include "SaveLoad.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>
#include <random>
#include <thread>

using namespace qgn::reliability;

namespace {

// How the kills come: that many clients save, each kill after a pause of minPause ms and up to
// spread ms more, and then, with crowd, only once that many changes are in flight at once.
struct Storm {
    int clients;
    int minPause;
    int spread;
    int crowd;
    const char* label;
};

// Kills and restarts the server under the savers, checks the file, and returns how many kills
// found the crowd of changes in flight.
int RunStorm(const Storm& storm) {
    const int cycles = Knob("QV_REL_CRASHES", 25);
    const int clients = storm.clients;
    TestDatabase db(Engine::Sqlite);
    qv::testing::TempDir logs("qgn-crash");
    ServerProcess server(qv::testing::ServerExe(), db.Dsn(), logs.File("server.log"));
    if (server.Start() < 0) {
        ADD_FAILURE() << "the server did not start; " << server.Output();
        return 0;
    }
    if (StoreTypes(server.Port(), clients, "CAIDA").empty()) {
        return 0;
    }

    std::vector<std::unique_ptr<MonthSaver>> savers;
    for (int i = 0; i < clients; ++i) {
        savers.push_back(std::make_unique<MonthSaver>(server.Port(), "USU1", 1, i + 1, 3000 + i));
    }
    SaverThreads threads(savers, Clock::now() + std::chrono::hours(1));
    std::mt19937 random(7);
    int slowest = 0;
    int failedStarts = 0;
    int crowded = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        std::this_thread::sleep_for(std::chrono::milliseconds(
            storm.minPause + static_cast<int>(random() % static_cast<unsigned>(storm.spread))));
        // Bounded, so that savers that cannot reach the server make the check below fail
        // rather than the test hang.
        const auto giveUp = Clock::now() + std::chrono::seconds(5);
        while (storm.crowd > 0 && PostsInFlight() < storm.crowd && Clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (storm.crowd > 0 && PostsInFlight() >= storm.crowd) {
            ++crowded;
        }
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
    const std::string crowding = storm.crowd > 0
                                     ? "; " + std::to_string(crowded) + " kills with at least " +
                                           std::to_string(storm.crowd) + " changes in flight"
                                     : std::string();
    std::printf("[ figures ] SQLite crash %s: %d SIGKILL cycles under %d clients: %ld posts "
                "acknowledged, %ld unanswered, %ld days checked, %ld lost, %ld stale, %ld "
                "phantom, %ld torn, %ld duplicate keys; integrity_check %s, foreign_key_check "
                "%s; slowest restart to a health answer %d ms, %d over 2 s%s\n",
                storm.label, cycles, clients, total.acked, total.unknown, check.days, check.lost,
                check.stale, check.phantom, check.torn, check.duplicates, integrity.c_str(),
                foreignKeys.empty() ? "empty" : foreignKeys.c_str(), slowest, failedStarts,
                crowding.c_str());
    ExpectEveryAcknowledgedPostKept(total, check);
    EXPECT_EQ(integrity, "ok");
    EXPECT_EQ(foreignKeys, "");
    EXPECT_EQ(failedStarts, 0);
    EXPECT_EQ(total.refused, 0);
    return crowded;
}

TEST(CrashRestart, SigkillMidSaveLosesNothingAcknowledged) {
    RunStorm({8, 100, 400, 0, "mid-save"});
}

TEST(CrashRestart, SigkillWhileChangesCommitTogetherLosesNothingAcknowledged) {
    // Every kill lands with at least four changes at the server at once: they wait for its one
    // writer together, which is when they share a commit, or are being committed together.
    const int crowded = RunStorm({16, 30, 150, 4, "while changes commit together"});
    EXPECT_EQ(crowded, Knob("QV_REL_CRASHES", 25));
}

} // namespace
