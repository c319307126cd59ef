// The front's worker pool: jobs run on a bounded set of threads, the most recently idle first,
// and nothing queued is lost at the end.
#include "server/http/WorkerPool.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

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
// worker is still winding its job down; that request, naming the worker of the one before, waits
// for it instead of going to another worker, whose connection would read its pages afresh.
TEST(WorkerPool, TheNextRequestWaitsForTheWorkerThatIsFinishing) {
    WorkerPool pool(8);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::set<std::thread::id> seen;
    int last = WorkerPool::kAny;
    for (int i = 0; i < 50; ++i) {
        std::mutex mutex;
        std::condition_variable done;
        bool answered = false;
        pool.Submit(
            [&] {
                pool.Finishing();
                {
                    std::lock_guard lock(mutex);
                    seen.insert(std::this_thread::get_id());
                    last = pool.Current();
                    answered = true;
                }
                done.notify_one();
                // What is left of a job after its answer: short, but longer than the client's
                // turn.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            },
            last);
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return answered; });
    }
    pool.Join();
    EXPECT_EQ(seen.size(), 1u);
}

// Only the finishing worker's own client waits for it: a request of another client, or one whose
// worker is busy with a job that has not answered yet, goes to an idle worker at once.
TEST(WorkerPool, OtherRequestsDoNotWaitForAFinishingWorker) {
    WorkerPool pool(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::mutex mutex;
    std::condition_variable changed;
    int finishingWorker = WorkerPool::kAny;
    int busyWorker = WorkerPool::kAny;
    bool release = false;
    int ran = 0;
    const auto hold = [&](bool finishing, int& who) {
        return [&, finishing] {
            if (finishing) {
                pool.Finishing();
            }
            std::unique_lock lock(mutex);
            who = pool.Current();
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        };
    };
    pool.Submit(hold(true, finishingWorker));
    pool.Submit(hold(false, busyWorker));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] {
            return finishingWorker != WorkerPool::kAny && busyWorker != WorkerPool::kAny;
        }));
    }
    const auto count = [&] {
        std::lock_guard lock(mutex);
        ++ran;
        changed.notify_all();
    };
    pool.Submit(count, busyWorker);      // its worker has not answered: the idle one runs it
    pool.Submit(count, finishingWorker); // kept for the finishing worker
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return ran == 1; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(ran, 1);
        release = true;
        changed.notify_all();
    }
    pool.Join();
    EXPECT_EQ(ran, 2);
}

// Under a backlog the preferred worker keeps no place for its client: the requests already
// queued are served first, in the order they came.
TEST(WorkerPool, ABacklogIsServedInOrderOfArrival) {
    WorkerPool pool(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::mutex mutex;
    std::condition_variable changed;
    bool finishing = false;
    bool release = false;
    std::vector<std::string> order;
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
    const auto record = [&](const char* name) {
        return [&, name] {
            std::lock_guard lock(mutex);
            order.emplace_back(name);
        };
    };
    pool.Submit(record("waiting"));
    pool.Submit(record("same client"), 0);
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    pool.Join();
    EXPECT_EQ(order, (std::vector<std::string>{"waiting", "same client"}));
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
