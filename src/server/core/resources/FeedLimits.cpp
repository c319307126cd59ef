/*
 * Counts requests per key in fixed windows under one mutex; a window opens at a key's first
 * request, and Admit sweeps ended ones only when the table is full.
 */
#include "server/core/resources/FeedLimits.h"

namespace qgn::server::feeds {

bool RateWindow::Admit(const std::string& key, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    auto found = m_counts.find(key);
    if (found == m_counts.end()) {
        if (m_counts.size() >= kMaxKeys) {
            ForgetEnded(now);
            if (m_counts.size() >= kMaxKeys) {
                return false;
            }
        }
        found = m_counts.emplace(key, Count{now, 0}).first;
    }
    Count& count = found->second;
    if (now - count.started >= kWindow) {
        count = {now, 0};
    }
    if (count.requests >= m_perMinute) {
        return false;
    }
    ++count.requests;
    return true;
}

// Called with m_mutex already held by Admit; std::mutex is not recursive, so locking here would
// deadlock.
void RateWindow::ForgetEnded(Clock::time_point now) {
    for (auto it = m_counts.begin(); it != m_counts.end();) {
        it = now - it->second.started >= kWindow ? m_counts.erase(it) : std::next(it);
    }
}

} // namespace qgn::server::feeds
