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
// the others had written.
class WorkerPool {
public:
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void Submit(std::function<void()> job);
    // Runs what is queued, then ends the threads; later jobs are dropped.
    void Join();

private:
    struct Worker {
        std::condition_variable wake;
        std::function<void()> job;
    };
    void Loop(Worker& me);

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
    std::vector<Worker*> m_idle; // the most recently idle last
    bool m_stopping = false;
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::vector<std::thread> m_threads;
};

} // namespace qgn::server::http_front
