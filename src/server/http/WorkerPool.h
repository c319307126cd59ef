#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qgn::server::http_front {

// The workers that run requests. A job goes to the worker that went idle last, so that with few
// clients the same one or two threads, and so the same database connections with their page
// caches still warm, serve one request after another; handing each job to any idle thread
// spread one client's saves over every connection, and each of them read its pages afresh after
// the others had written. A connection names the worker of its last request: a client sends its
// next request as soon as it has the answer, often before that worker is back among the idle,
// and the request then waits the few microseconds for it (the worker said Finishing) rather than
// going to another worker with a colder connection.
class WorkerPool {
public:
    static constexpr int kAny = -1;

    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // `preferred` is a Current() of an earlier job of the same client, or kAny.
    void Submit(std::function<void()> job, int preferred = kAny);
    // From inside a job: the worker that runs it; kAny outside a worker of this pool.
    int Current() const;
    // From inside a job: what is left of it is short and never waits, so a job that prefers this
    // worker may be kept for it. A no-op outside a worker of this pool.
    void Finishing();
    // Runs what is queued, then ends the threads; later jobs are dropped.
    void Join();

private:
    struct Worker {
        int index = 0;
        std::condition_variable wake;
        std::function<void()> job;
        bool idle = false;
        bool finishing = false;
    };
    void Loop(Worker& me);
    void Hand(Worker& worker, std::function<void()> job);

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
    std::vector<Worker*> m_idle; // the most recently idle last
    bool m_stopping = false;
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::vector<std::thread> m_threads;

    // The pool and worker of the running thread, so that a job can name its worker without
    // being handed it.
    static thread_local const WorkerPool* t_pool;
    static thread_local Worker* t_worker;
};

} // namespace qgn::server::http_front
