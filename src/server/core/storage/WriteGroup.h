#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <span>

namespace qgn::server {

class Database;

// Changes of one SQLite file that commit together. Each commit waits for its sync of the WAL,
// and with sixteen savers each commit would wait behind fifteen others' syncs; instead, the
// changes that found the writer taken are run by one thread, the leader, in one transaction,
// each under a savepoint of its own, and share one commit and one sync. A change that fails
// is rolled back to its savepoint and answered with its own error, the others go on; when the
// transaction itself fails (its begin, a savepoint's rollback, the commit), nothing of it is
// stored and each change runs again alone, in a transaction of its own, as a lone writer does.
// Nobody returns before the commit that holds its change has returned.
class WriteGroup {
public:
    using Change = std::function<void()>;

    // At most this many changes share a commit, so that the last of a long queue is not kept
    // waiting behind everybody else's statements.
    static constexpr std::size_t kMaxMembers = 64;

    WriteGroup() = default;
    WriteGroup(const WriteGroup&) = delete;
    WriteGroup& operator=(const WriteGroup&) = delete;

    // Runs `change` in a transaction with whatever other changes are waiting and returns once
    // it is committed, or throws what the change threw, or the commit's error when it was run
    // alone. `change` may be run on another thread (the leader's, on the leader's connection)
    // and, after a failed group, once more on this one: it must touch nothing but the
    // database and what its caller holds for it.
    void Run(Database& db, const Change& change);

    // For tests and diagnostics: the changes queued for the next group (a leader's own
    // included until it takes them), and how many commits of more than one change were made.
    std::size_t Waiting() const;
    std::uint64_t SharedCommits() const;

private:
    enum class State { Waiting, Leading, Done, RunAlone };
    struct Member {
        const Change* change = nullptr;
        State state = State::Waiting;
        std::exception_ptr error;
        std::uint64_t writes = 0;
        std::condition_variable wake;
    };

    void Lead(Database& db, Member& me);
    bool RunTogether(Database& db, std::span<Member* const> members);
    static void RunLone(Database& db, Member& member);
    static void RunAlone(Database& db, const Change& change);

    mutable std::mutex m_mutex;
    std::deque<Member*> m_waiting;
    bool m_leading = false;
    std::uint64_t m_sharedCommits = 0;
};

} // namespace qgn::server
