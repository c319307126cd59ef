#include "server/http/WorkerPool.h"

namespace qgn::server::http_front {

thread_local const WorkerPool* WorkerPool::t_pool = nullptr;
thread_local WorkerPool::Worker* WorkerPool::t_worker = nullptr;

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
    if (!m_idle.empty() && m_queue.size() >= m_finishing) {
        Worker* worker = m_idle.back();
        m_idle.pop_back();
        worker->job = std::move(job);
        worker->wake.notify_one();
        return;
    }
    m_queue.push_back(std::move(job));
}

void WorkerPool::Finishing() {
    if (t_pool != this) {
        return;
    }
    std::lock_guard lock(m_mutex);
    if (!t_worker->finishing) {
        t_worker->finishing = true;
        ++m_finishing;
    }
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
    t_pool = this;
    t_worker = &me;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (me.finishing) {
            me.finishing = false;
            --m_finishing;
        }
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
