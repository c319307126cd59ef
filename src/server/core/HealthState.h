#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace qgn::server {

// The last answer of health and readiness. Anyone may ask for them as often as he likes, so the
// databases are asked at most once per interval and by one request at a time; the others meanwhile
// answer from the last state (only the very first request waits for it).
class HealthState {
public:
    static constexpr std::chrono::seconds kFresh{2};

    // The state, asked anew through `ask` when the last one is older than kFresh and no other
    // request is asking already.
    nlohmann::json Get(const std::function<nlohmann::json()>& ask);

private:
    std::mutex m_asking; // held by the request that asks the databases
    std::mutex m_mutex;  // the state below
    nlohmann::json m_body;
    std::chrono::steady_clock::time_point m_at;
};

// Whether the disk of a file has room for a few pages of SQLite's log more (256 KiB); true when
// the disk cannot be asked, since the file's own errors then say what is wrong.
bool DiskHasRoom(const std::string& file);

} // namespace qgn::server
