#pragma once

#include "server/http/HttpFront.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

// What the front needs of the process and the system to hold its bounds: file descriptors for
// every connection it admits, a word in the log when the system refuses one, and a budget for
// the memory of the replies waiting to be sent.
namespace qgn::server::http_front {

// How far over the connection cap the table may go while the connections put out to make room
// for new ones are closing.
constexpr int kRoomMargin = 64;

// The descriptors the options need at the most: every admitted connection, a few per worker
// (its database connection, a SQLite file's journal and shared memory), the connections being
// closed to make room, and the process's own.
std::size_t DescriptorsNeeded(const HttpOptions& options);

// Raises the soft limit of open files to what the options need when it is lower; raises
// std::runtime_error, naming the settings and the limit, when even the hard limit is too low.
void EnsureDescriptors(const HttpOptions& options);

// What the long replies waiting to be sent hold together, against their budget.
class ReplyBudget {
public:
    explicit ReplyBudget(std::size_t limit) : m_limit(limit) {}

    // False, and nothing taken, when `bytes` more would pass the budget.
    bool Reserve(std::size_t bytes);
    void Release(std::size_t bytes) { m_held -= bytes; }

private:
    const std::size_t m_limit;
    std::atomic<std::size_t> m_held{0};
};

// A failed accept (no descriptor left, no memory) is retried after a pause and said at most once
// a second, with how many failed since, so that a full table neither spins nor floods the log.
class AcceptFailures {
public:
    static constexpr std::chrono::milliseconds kRetryAfter{100};

    // The log line to write for this failure, or nothing while the last one is under a second old.
    std::optional<std::string> Note(const std::string& error,
                                    std::chrono::steady_clock::time_point now);

private:
    std::chrono::steady_clock::time_point m_lastSaid{};
    long m_unsaid = 0;
};

} // namespace qgn::server::http_front
