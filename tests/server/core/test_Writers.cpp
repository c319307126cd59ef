// Writers of one server take the write lock in the order they asked for it, and many savers
// at once all have their days acknowledged and stored, on SQLite and PostgreSQL alike.
#include "ServerTestSupport.h"
#include "server/core/storage/WriterQueue.h"

#include <QDate>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

using namespace qgn::server;
using namespace qv::testing;

namespace {

// A weekday of type BI as USU1 saves it.
json DayRow(int tipc, const QDate& day) {
    // The day goes out as midnight with no zone: 1 March 2024 becomes "2024-03-01T00:00:00".
    return CalenRow(1, tipc, "BI", day.toString(Qt::ISODate).toStdString() + "T00:00:00");
}

// Waits (without a deadline: ctest's own timeout ends a hang) until `count` threads queue.
void AwaitWaiting(WriterQueue& queue, std::size_t count) {
    while (queue.Waiting() < count) {
        std::this_thread::yield();
    }
}

TEST(WriterQueue, HandsTheLockOutInArrivalOrder) {
    WriterQueue queue;
    std::mutex orderMutex;
    std::vector<int> order;
    std::vector<std::thread> threads;
    // The test holds the lock itself while the waiters start, so none can get through before all
    // eight are queued.
    queue.lock();
    constexpr int kWaiters = 8;
    for (int i = 0; i < kWaiters; ++i) {
        threads.emplace_back([&, i] {
            // The queue comes before the mutex. Taken the other way round, the first waiter would
            // hold `orderMutex` while it queued, the rest would block on the mutex without
            // reaching the queue, and AwaitWaiting would spin for ever. Guards are released in
            // reverse, so the mutex is free again before the next turn begins.
            const std::lock_guard turn(queue);
            const std::lock_guard guard(orderMutex);
            order.push_back(i);
        });
        // Starting a thread does not fix when it reaches the lock, so thread i must be seen queued
        // before thread i + 1 starts. That makes 0 to 7 the arrival order to compare with.
        AwaitWaiting(queue, static_cast<std::size_t>(i) + 1);
    }
    queue.unlock();
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::vector<int> expected(kWaiters);
    for (int i = 0; i < kWaiters; ++i) {
        expected[static_cast<std::size_t>(i)] = i;
    }
    EXPECT_EQ(order, expected);
    EXPECT_EQ(queue.Waiting(), 0u);
    // The last holder's release leaves the lock free, not handed to a waiter that is gone.
    std::thread later([&] { const std::lock_guard turn(queue); });
    later.join();
}

class ConcurrentWriters : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // A skip or fatal failure in the base set-up does not by itself stop this override, so it
        // returns before logging in.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        m_token = Login(*m_app, "USU1");
    }

    std::string m_token;
};

TEST_P(ConcurrentWriters, SixteenSaversOfAMonthAreAllAcknowledgedAndStored) {
    constexpr int kSavers = 16;
    const QDate first(2024, 3, 1);
    for (int tipc = 1; tipc <= kSavers; ++tipc) {
        const json type = {{"cod_empr", 1},      {"cod_tipc", tipc},
                           {"ini_tipc", "BI"},   {"nom_tipc", "CARGA"},
                           {"act_usua", "USU1"}, {"act_hora", "2024-02-01T10:00:00"},
                           {"act_esta", "A"}};
        // The types are stored one by one before any saver starts. A failed ASSERT returns from
        // the test, which is harmless here only because no thread is yet running and unjoined.
        const Reply reply = Call(*m_app, "POST", "/v1/providers/DtsPGnTipca/apply",
                                 {{"op", "insert"}, {"values", type}}, m_token);
        ASSERT_EQ(reply.status, 200) << reply.body.dump();
    }
    std::atomic<int> refused{0};
    std::vector<std::thread> savers;
    for (int tipc = 1; tipc <= kSavers; ++tipc) {
        // `tipc` is copied because the loop goes on changing it; what is captured by reference
        // outlives the joins below. Each saver writes under its own type, so no two insert the
        // same key: 16 savers by 31 days make 496 inserts.
        savers.emplace_back([&, tipc] {
            for (int day = 0; day < first.daysInMonth(); ++day) {
                const Reply reply =
                    Call(*m_app, "POST", "/v1/providers/DtsPGnCalen/apply",
                         {{"op", "insert"}, {"values", DayRow(tipc, first.addDays(day))}}, m_token);
                if (reply.status != 200) {
                    ++refused;
                }
            }
        });
    }
    for (std::thread& saver : savers) {
        saver.join();
    }
    EXPECT_EQ(refused.load(), 0);
    const auto param = [](const char* name, const char* type, const json& value) {
        return json{{"name", name}, {"type", type}, {"value", value}};
    };
    for (int tipc = 1; tipc <= kSavers; ++tipc) {
        const Reply days = Call(*m_app, "POST", "/v1/providers/DtsPGnCalen/records",
                                {{"params", json::array({param("CODEMPR", "smallint", 1),
                                                         param("INITIPC", "string", "BI"),
                                                         param("CODTIPC", "smallint", tipc)})}},
                                m_token);
        ASSERT_EQ(days.status, 200) << days.body.dump();
        // An answer of 200 does not prove the row is there, so each type's days are read back:
        // March must give 31.
        EXPECT_EQ(days.body["rows"].size(), static_cast<std::size_t>(first.daysInMonth()))
            << "type " << tipc;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, ConcurrentWriters,
                         ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         qv::testing::EngineParamName);

} // namespace
