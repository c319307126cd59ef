// Many clients saving months at once over HTTP, first each on a calendar type of its own, then
// several on one shared type: no acknowledged day is lost, no key is stored twice, the server
// never fails. Sizes come from QV_REL_CLIENTS and QV_REL_SECONDS (the CI tier runs 16 clients for
// 2 minutes per engine; scripts/soak.sh runs 64 for 30 minutes).
#include "RelKnobs.h"
#include "ReliabilitySupport.h"
#include "SaveLoad.h"

#include <gtest/gtest.h>
#include <thread>

using namespace qgn::reliability;

namespace {

class ConcurrentSaves : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        if (GetParam() == Engine::Postgres) {
            QV_REQUIRE_PG();
        }
        m_clients = Knob("QV_REL_CLIENTS", 16);
        m_seconds = Knob("QV_REL_SECONDS", 120);
        m_server = std::make_unique<LiveServer>(GetParam(), m_clients + 4);
        ASSERT_FALSE(StoreTypes(m_server->Port(), m_clients + 1, "CARGA").empty());
    }

    // Runs the savers on threads of their own for `seconds` and checks the database after.
    void RunAndCheck(std::vector<std::unique_ptr<MonthSaver>>& savers, int seconds,
                     const char* label) {
        SaverThreads threads(savers, Clock::now() + std::chrono::seconds(seconds));
        threads.Wait();
        const SaverFigures total = Total(savers);
        const std::vector<const MonthSaver*> all = Views(savers);
        const CheckFigures check = Verify(m_server->Dsn(), all);
        std::printf("[ figures ] %s %s: %zu clients x %d s: %ld posts acknowledged (%.0f/s), "
                    "%ld days checked, %ld lost, %ld stale, %ld phantom, %ld torn, %ld duplicate "
                    "keys, %ld server errors, %ld refused, %ld unanswered, %ld insert conflicts "
                    "taken as updates\n",
                    EngineName(GetParam()).c_str(), label, savers.size(), seconds, total.acked,
                    static_cast<double>(total.acked) / seconds, check.days, check.lost, check.stale,
                    check.phantom, check.torn, check.duplicates, total.serverErrors, total.refused,
                    total.unknown, total.conflicts);
        ExpectEveryAcknowledgedPostKept(total, check);
        EXPECT_EQ(total.serverErrors, 0);
        EXPECT_EQ(total.refused, 0);
        EXPECT_EQ(total.unknown, 0);
    }

    int m_clients = 0;
    int m_seconds = 0;
    std::unique_ptr<LiveServer> m_server;
};

TEST_P(ConcurrentSaves, EachClientOnItsOwnTypeLosesNothing) {
    std::vector<std::unique_ptr<MonthSaver>> savers;
    for (int i = 0; i < m_clients; ++i) {
        savers.push_back(
            std::make_unique<MonthSaver>(m_server->Port(), "USU1", 1, i + 1, 1000 + i));
    }
    RunAndCheck(savers, m_seconds, "own types");
}

TEST_P(ConcurrentSaves, ClientsSharingOneTypeLoseNothing) {
    std::vector<std::unique_ptr<MonthSaver>> savers;
    const int shared = m_clients + 1;
    for (int i = 0; i < std::max(2, m_clients / 2); ++i) {
        savers.push_back(
            std::make_unique<MonthSaver>(m_server->Port(), "USU1", 1, shared, 2000 + i));
    }
    RunAndCheck(savers, std::max(5, m_seconds / 2), "one shared type");
}

// A test that returns while its savers run (a failed ASSERT does) ends with them joined: before,
// the joinable threads ended the process in std::terminate and the figures were never printed.
TEST(SaverThreadsTest, ReturningWhileSaversRunJoinsThemInsteadOfTerminating) {
    EXPECT_EXIT(
        {
            const auto returnsEarly = [] {
                std::vector<std::unique_ptr<MonthSaver>> savers;
                // Nobody listens on port 1: the savers keep retrying until they are stopped.
                savers.push_back(std::make_unique<MonthSaver>(1, "USU1", 1, 1, 1));
                savers.push_back(std::make_unique<MonthSaver>(1, "USU1", 1, 2, 2));
                SaverThreads threads(savers, Clock::now() + std::chrono::hours(1));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            };
            returnsEarly();
            std::fprintf(stderr, "joined\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "joined");
}

INSTANTIATE_TEST_SUITE_P(Engines, ConcurrentSaves,
                         ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         qv::testing::EngineParamName);

} // namespace
