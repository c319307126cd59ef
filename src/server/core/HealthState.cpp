/*
 * Serves a remembered health answer, renewed by one request at a time, and checks a disk's free
 * space.
 */
#include "server/core/HealthState.h"

#include <sys/statvfs.h>

namespace qgn::server {

nlohmann::json HealthState::Get(const std::function<nlohmann::json()>& ask) {
    const auto now = std::chrono::steady_clock::now();
    std::unique_lock asking(m_asking, std::defer_lock);
    std::unique_lock state(m_mutex);
    if (!m_body.is_null() && now - m_at < kFresh) {
        return m_body;
    }
    const bool first = m_body.is_null();
    // Released before ask runs, so that slow databases do not hold up requests answered from
    // m_body.
    state.unlock();
    if (first) {
        asking.lock();
    } else if (!asking.try_lock()) {
        state.lock();
        return m_body;
    }
    // If ask throws, m_body and m_at stay unchanged.
    nlohmann::json fresh = ask();
    state.lock();
    m_body = std::move(fresh);
    m_at = std::chrono::steady_clock::now();
    return m_body;
}

bool DiskHasRoom(const std::string& file) {
    constexpr unsigned long long kLeastFreeBytes = 256 * 1024;
    struct statvfs disk {};
    if (::statvfs(file.c_str(), &disk) != 0) {
        return true;
    }
    // 64 available blocks of 4096 bytes make exactly 262144, which still passes.
    return static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize >= kLeastFreeBytes;
}

} // namespace qgn::server
