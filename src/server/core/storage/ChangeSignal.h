#pragma once

#include "server/core/storage/Dsn.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

// Word that a change of a database was committed, for the requests that wait on its change feed.
// There is one signal per database in a process, whatever serves it (a network server, or each
// local connection of a host), so that a change stored through one wakes the waits of all. On
// PostgreSQL the word comes from the database itself (LISTEN on the channel that the history's
// trigger notifies), so that a change stored through another server, or any program, is heard
// too; on SQLite it comes from the requests of this process that wrote.
namespace qgn::server::changes {

// A notice whose companies are not known (SQLite, a listener that had lost its connection):
// every wait of the database is woken and reads again.
constexpr int kAnyCompany = 0;

class Signal;

// A wait's registration; it ends when this goes.
class Subscription {
public:
    Subscription(std::shared_ptr<Signal> signal, std::uint64_t id)
        : m_signal(std::move(signal)), m_id(id) {}
    ~Subscription();
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

private:
    std::shared_ptr<Signal> m_signal;
    std::uint64_t m_id;
};

class Signal : public std::enable_shared_from_this<Signal> {
public:
    explicit Signal(DsnTarget target);
    ~Signal();
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    // How many notices there have been: read before a request reads the feed, so that a change
    // committed between that read and the wait is not missed.
    std::uint64_t Sequence() const;

    // A change of these companies (or kAnyCompany) was committed. Safe from any thread; wakes
    // are called here and must only hand the work on.
    void Notice(const std::set<int>& companies);

    // Calls wake once a notice of one of the companies comes, or at once when a notice has come
    // since `seen`. A wake may come more than once and after a notice of another company's.
    std::unique_ptr<Subscription> Subscribe(const std::set<int>& companies, std::uint64_t seen,
                                            std::function<void()> wake);

    // For a caller that waits on its own thread (the local transport): until a notice after
    // `seen` or the deadline; false on the deadline.
    bool WaitPast(std::uint64_t seen, std::chrono::steady_clock::time_point deadline);

    // On PostgreSQL, starts listening on the database's channel (once, on a thread of its own
    // with one connection); nothing on SQLite.
    void Listen();

    // Waits registered now, for tests and the bench.
    std::size_t Waiting() const;

private:
    friend class Subscription;
    void Unsubscribe(std::uint64_t id);
    void RunListener();

    struct Waiter {
        std::set<int> companies;
        std::function<void()> wake;
    };

    DsnTarget m_target;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_sequence = 0;
    std::uint64_t m_nextId = 1;
    std::map<std::uint64_t, Waiter> m_waiters;
    bool m_listening = false;
    bool m_stopping = false;
    int m_stopPipe[2] = {-1, -1};
    std::thread m_listener;
};

// The signal of a database, made on first use and kept while anything holds it.
std::shared_ptr<Signal> SignalFor(const DsnTarget& target);

// What a history trigger's notice names: the companies, as the text "1,3".
std::set<int> CompaniesOfNotice(const std::string& payload);

// The channel the history's trigger notifies (see Schema.cpp).
constexpr const char* kChannel = "qgn_changes";

} // namespace qgn::server::changes
