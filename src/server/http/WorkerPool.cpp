/*
 * Runs jobs on a fixed set of threads, with one mutex guarding the slots, the idle list and the
 * queue. Submit puts a job in a worker's own slot or, when none is idle, in the shared queue; Loop
 * empties its slot first, then the queue, and sleeps when both are empty. The destructor joins, so
 * queued jobs may still run while the pool is being destroyed.
 */
#include "server/http/WorkerPool.h"

namespace qgn::server::http_front {

thread_local const WorkerPool* WorkerPool::t_pool = nullptr;
thread_local WorkerPool::Worker* WorkerPool::t_worker = nullptr;

WorkerPool::WorkerPool(int threads) {
    for (int i = 0; i < threads; ++i) {
        m_workers.push_back(std::make_unique<Worker>());
        m_workers.back()->index = i;
    }
    // Each thread keeps a plain pointer to its Worker, which stays put because the vector holds it
    // by unique_ptr.
    for (auto& worker : m_workers) {
        m_threads.emplace_back([this, w = worker.get()] { Loop(*w); });
    }
}

WorkerPool::~WorkerPool() {
    Join();
}

// Called with the mutex held, for an idle worker.
void WorkerPool::Hand(Worker& worker, std::function<void()> job) {
    // Taken off the list here rather than when the thread wakes, or a second Submit could pick the
    // same worker and overwrite its job.
    std::erase(m_idle, &worker);
    worker.idle = false;
    worker.job = std::move(job);
    worker.wake.notify_one();
}

void WorkerPool::Submit(std::function<void()> job, int preferred) {
    std::lock_guard lock(m_mutex);
    if (m_stopping) {
        return;
    }
    if (preferred >= 0 && preferred < static_cast<int>(m_workers.size())) {
        Worker& worker = *m_workers[static_cast<std::size_t>(preferred)];
        if (worker.idle) {
            Hand(worker, std::move(job));
            return;
        }
        // Its loop runs the job it finds in its slot before anything queued, so the slot is
        // used only while nothing is: a backlog is served in order of arrival.
        if (worker.finishing && !worker.job && m_queue.empty()) {
            worker.job = std::move(job);
            return;
        }
    }
    if (!m_idle.empty()) {
        Hand(*m_idle.back(), std::move(job));
        return;
    }
    m_queue.push_back(std::move(job));
}

int WorkerPool::Current() const {
    return t_pool == this ? t_worker->index : kAny;
}

void WorkerPool::Finishing() {
    if (t_pool != this) {
        return;
    }
    std::lock_guard lock(m_mutex);
    t_worker->finishing = true;
}

void WorkerPool::Join() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Busy workers need no wake: they look at m_stopping once their job is done and the queue
        // is empty.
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
        me.finishing = false;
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
            me.idle = true;
            me.wake.wait(lock, [&] { return me.job || m_stopping; });
            // Woken without a job means the pool is stopping, and Hand has not taken this worker
            // off the idle list.
            if (!me.job) {
                std::erase(m_idle, &me);
                me.idle = false;
            }
            continue;
        }
        // The job runs unlocked because it may call Submit or Finishing, which take the same
        // mutex.
        lock.unlock();
        job();
        lock.lock();
    }
}

} // namespace qgn::server::http_front
