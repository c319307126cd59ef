#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qgn::server::http_front {

// The workers that run requests. A job goes to the worker that went idle last, so that with few
// clients the same one or two threads, and so the same database connections with their page
// caches still warm, serve one request after another; handing each job to any idle thread
// spread one client's saves over every connection, and each of them read its pages afresh after
// the others had written. A worker whose job has sent its answer says so (Finishing): the client
// may send its next request before that worker is back among the idle, and that request then
// waits the few microseconds for it rather than waking another worker with a colder connection.
class WorkerPool {
public:
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void Submit(std::function<void()> job);
    // From inside a job: what is left of it is short and never waits, so the next job may be
    // kept for this worker instead of going to another one. A no-op outside a worker.
    void Finishing();
    // Runs what is queued, then ends the threads; later jobs are dropped.
    void Join();

private:
    struct Worker {
        std::condition_variable wake;
        std::function<void()> job;
        bool finishing = false;
    };
    void Loop(Worker& me);

    // The pool and worker of the running thread, so that a job can call Finishing without being
    // handed either.
    static thread_local const WorkerPool* t_pool;
    static thread_local Worker* t_worker;

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
    std::vector<Worker*> m_idle; // the most recently idle last
    // Workers that said Finishing and are not back in their loop yet: as many queued jobs as
    // this are theirs to take.
    std::size_t m_finishing = 0;
    bool m_stopping = false;
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::vector<std::thread> m_threads;
};

} // namespace qgn::server::http_front
