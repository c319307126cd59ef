// The front's worker pool: jobs run on a bounded set of threads, the most recently idle first,
// and nothing queued is lost at the end.
#include "server/http/WorkerPool.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>

using qgn::server::http_front::WorkerPool;

namespace {

// One client's requests, one after the other, all land on the same worker, so they find that
// worker's database connection with its cache warm.
TEST(WorkerPool, OneClientAtATimeStaysOnOneWorker) {
    WorkerPool pool(8);
    // The threads line up as idle as they start; the order of that start is not what is pinned.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::set<std::thread::id> seen;
    for (int i = 0; i < 50; ++i) {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        pool.Submit([&] {
            std::lock_guard lock(mutex);
            seen.insert(std::this_thread::get_id());
            finished = true;
            done.notify_one();
        });
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return finished; });
        // The worker puts itself back among the idle just after its job; give it that moment.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(seen.size(), 1u);
}

// As many jobs run at once as there are workers, and no more.
TEST(WorkerPool, RunsAtMostItsSizeAtOnce) {
    WorkerPool pool(4);
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    for (int i = 0; i < 32; ++i) {
        pool.Submit([&] {
            const int now = ++running;
            int seen = most;
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            --running;
        });
    }
    pool.Join();
    EXPECT_EQ(most.load(), 4);
}

TEST(WorkerPool, JoinRunsEveryQueuedJob) {
    std::atomic<int> ran{0};
    {
        WorkerPool pool(2);
        for (int i = 0; i < 200; ++i) {
            pool.Submit([&] { ++ran; });
        }
    }
    EXPECT_EQ(ran.load(), 200);
}

} // namespace
