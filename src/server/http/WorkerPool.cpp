#include "server/http/WorkerPool.h"

namespace qgn::server::http_front {

WorkerPool::WorkerPool(int threads) {
    for (int i = 0; i < threads; ++i) {
        m_workers.push_back(std::make_unique<Worker>());
    }
    for (auto& worker : m_workers) {
        m_threads.emplace_back([this, w = worker.get()] { Loop(*w); });
    }
}

WorkerPool::~WorkerPool() {
    Join();
}

void WorkerPool::Submit(std::function<void()> job) {
    std::lock_guard lock(m_mutex);
    if (m_stopping) {
        return;
    }
    if (!m_idle.empty()) {
        Worker* worker = m_idle.back();
        m_idle.pop_back();
        worker->job = std::move(job);
        worker->wake.notify_one();
        return;
    }
    m_queue.push_back(std::move(job));
}

void WorkerPool::Join() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (Worker* worker : m_idle) {
            worker->wake.notify_one();
        }
    }
    for (std::thread& thread : m_threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void WorkerPool::Loop(Worker& me) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        std::function<void()> job;
        if (me.job) {
            job = std::move(me.job);
            me.job = nullptr;
        } else if (!m_queue.empty()) {
            job = std::move(m_queue.front());
            m_queue.pop_front();
        } else if (m_stopping) {
            return;
        } else {
            m_idle.push_back(&me);
            me.wake.wait(lock, [&] { return me.job || m_stopping; });
            if (!me.job) {
                std::erase(m_idle, &me);
            }
            continue;
        }
        lock.unlock();
        job();
        lock.lock();
    }
}

} // namespace qgn::server::http_front
