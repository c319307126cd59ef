#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace qgn::server {

// A lock handed to its waiters in the order they asked for it. A plain mutex lets the thread
// that just released it take it again before a woken waiter runs, so one busy saver can hold
// the writer for many turns while fifteen others wait (the long tail of concurrent saves).
// The releasing thread passes the lock straight to the first waiter, which then owns it
// before it even wakes.
class WriterQueue {
public:
    WriterQueue() = default;
    WriterQueue(const WriterQueue&) = delete;
    WriterQueue& operator=(const WriterQueue&) = delete;

    void lock() {
        std::unique_lock guard(m_mutex);
        if (!m_held) {
            m_held = true;
            return;
        }
        Waiter me;
        m_waiters.push_back(&me);
        me.turn.wait(guard, [&] { return me.granted; });
    }

    // Takes the lock only when nobody holds it; never waits.
    bool try_lock() {
        const std::lock_guard guard(m_mutex);
        if (m_held) {
            return false;
        }
        m_held = true;
        return true;
    }

    void unlock() {
        const std::lock_guard guard(m_mutex);
        if (m_waiters.empty()) {
            m_held = false;
            return;
        }
        // Notified under the mutex: the waiter cannot return (and take its condition with it)
        // before this call has let go.
        Waiter* next = m_waiters.front();
        m_waiters.pop_front();
        next->granted = true;
        next->turn.notify_one();
    }

    // How many threads wait for their turn; for diagnostics and for tests that line waiters up.
    std::size_t Waiting() {
        const std::lock_guard guard(m_mutex);
        return m_waiters.size();
    }

private:
    struct Waiter {
        std::condition_variable turn;
        bool granted = false;
    };

    std::mutex m_mutex;
    std::deque<Waiter*> m_waiters;
    bool m_held = false;
};

} // namespace qgn::server
