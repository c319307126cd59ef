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

// A front answers from inside the job, so the client's next request can come in while the
// worker is still winding its job down; that request waits for it instead of going to another
// worker, whose connection would read its pages afresh.
TEST(WorkerPool, TheNextRequestWaitsForTheWorkerThatIsFinishing) {
    WorkerPool pool(8);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::set<std::thread::id> seen;
    for (int i = 0; i < 50; ++i) {
        std::mutex mutex;
        std::condition_variable done;
        bool answered = false;
        pool.Submit([&] {
            pool.Finishing();
            {
                std::lock_guard lock(mutex);
                seen.insert(std::this_thread::get_id());
                answered = true;
            }
            done.notify_one();
            // What is left of a job after its answer: short, but longer than the client's turn.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return answered; });
    }
    pool.Join();
    EXPECT_EQ(seen.size(), 1u);
}

// Finishing holds back only as many jobs as there are workers about to be free: with the one
// finishing worker already owed a job, the next goes to an idle worker at once (and whichever
// worker is free first takes what is queued).
TEST(WorkerPool, AFinishingWorkerHoldsBackOneJobOnly) {
    WorkerPool pool(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::mutex mutex;
    std::condition_variable changed;
    bool finishing = false;
    bool release = false;
    int ran = 0;
    pool.Submit([&] {
        pool.Finishing();
        std::unique_lock lock(mutex);
        finishing = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return finishing; });
    }
    const auto count = [&] {
        std::lock_guard lock(mutex);
        ++ran;
        changed.notify_all();
    };
    pool.Submit(count); // kept for the finishing worker
    pool.Submit(count); // an idle worker runs it while the first still holds its own
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return ran >= 1; }));
        release = true;
        changed.notify_all();
    }
    pool.Join();
    EXPECT_EQ(ran, 2);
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
