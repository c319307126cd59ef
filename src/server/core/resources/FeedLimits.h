#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qgn::server::feeds {

// Requests admitted per key (a feed, an address) in each minute. The table is bounded: past
// kMaxKeys keys, those whose minute has ended are forgotten, and while every one of them is still
// in its minute a new key is refused, so that a flood of new addresses or tokens cannot grow the
// server's memory.
class RateWindow {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxKeys = 100000;
    static constexpr std::chrono::seconds kWindow{60};

    explicit RateWindow(int perMinute) : m_perMinute(perMinute) {}

    // Counts the request; false when the key has had its share of this minute.
    bool Admit(const std::string& key, Clock::time_point now = Clock::now());

private:
    struct Count {
        Clock::time_point started;
        int requests = 0;
    };
    void ForgetEnded(Clock::time_point now);

    const int m_perMinute;
    std::mutex m_mutex;
    std::unordered_map<std::string, Count> m_counts;
};

} // namespace qgn::server::feeds
