/*
 * Counts the notices of committed changes to a database and wakes whoever waits for one. A notice
 * comes from a caller in this process or from the PostgreSQL listener thread, moves the sequence
 * on, and reaches the waits in two ways: the wake functions of matching subscriptions and the
 * condition variable behind WaitPast. A waiter reads Sequence first, then the data, then
 * subscribes or waits with that number, so a notice in between shows as a difference. One mutex
 * per signal guards the sequence, the waiters and the stop flag; another guards the registry
 * through which SignalFor shares signals.
 */
#include "server/core/storage/ChangeSignal.h"

#include "server/core/common/Log.h"

#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace qgn::server::changes {

namespace {

// What tells two targets apart: the same file, or the same database of the same server.
std::string KeyOf(const DsnTarget& target) {
    // The canonical path resolves links, so two paths to one file share a key, but it is empty for
    // a missing file, hence the absolute path then. The PostgreSQL key leaves out password and
    // options: targets that differ only there share a signal.
    if (target.engine == Engine::Sqlite) {
        const QFileInfo file(target.path);
        const QString path = file.exists() ? file.canonicalFilePath() : file.absoluteFilePath();
        return "sqlite:" + path.toStdString();
    }
    return "postgres:" + target.host.toStdString() + ":" + std::to_string(target.port) + "/" +
           target.database.toStdString() + "@" + target.user.toStdString();
}

// A value of a libpq connection string, quoted as libpq reads it.
std::string Quoted(const QString& value) {
    // A quote or backslash inside the value would end or alter it, so each gets a backslash before
    // it: it's becomes 'it\'s'.
    std::string text = "'";
    for (const char c : value.toStdString()) {
        if (c == '\'' || c == '\\') {
            text.push_back('\\');
        }
        text.push_back(c);
    }
    return text + "'";
}

std::string ConnectionString(const DsnTarget& target) {
    // Parts that are not set are left out, so libpq uses its own defaults for them.
    std::string text = "dbname=" + Quoted(target.database);
    if (!target.host.isEmpty()) {
        text += " host=" + Quoted(target.host);
    }
    if (target.port > 0) {
        text += " port=" + std::to_string(target.port);
    }
    if (!target.user.isEmpty()) {
        text += " user=" + Quoted(target.user);
    }
    if (!target.password.isEmpty()) {
        text += " password=" + Quoted(target.password);
    }
    // QtSql's options are "name=value" pairs separated by semicolons.
    for (const QString& option : target.options.split(';', Qt::SkipEmptyParts)) {
        // Splits at the first equals sign only, so a value may contain others; a piece with no
        // name before the sign is skipped. For example, sslmode=require becomes sslmode='require'.
        const qsizetype equals = option.indexOf('=');
        if (equals > 0) {
            text += " " + option.left(equals).trimmed().toStdString() + "=" +
                    Quoted(option.mid(equals + 1).trimmed());
        }
    }
    text += " application_name='qgncalen-server changes'";
    // The stop pipe cannot interrupt PQconnectdb, so without a limit an unreachable host could
    // hold up the destructor's join. A timeout given in the options is kept.
    if (!target.options.contains("connect_timeout")) {
        text += " connect_timeout=5";
    }
    return text;
}

// How long the listener waits before it connects again after losing its connection.
constexpr int kReconnectMs = 1000;

// The registry holds weak pointers, so it does not keep a signal alive; an entry whose signal is
// gone stays empty until SignalFor fills it again.
std::mutex g_registryMutex;
std::map<std::string, std::weak_ptr<Signal>> g_registry;

} // namespace

// m_signal still owns the signal while this body runs, so a signal outlives its subscriptions.
Subscription::~Subscription() {
    m_signal->Unsubscribe(m_id);
}

Signal::Signal(DsnTarget target) : m_target(std::move(target)) {}

// The order matters: the flag stops a listener about to connect, the byte wakes one blocked in
// poll, and the pipe is closed after the join because the listener polls it until then. The byte
// is never read, so the pipe stays readable for whichever poll comes next.
Signal::~Signal() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    if (m_stopPipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(m_stopPipe[1], &byte, 1);
    }
    if (m_listener.joinable()) {
        m_listener.join();
    }
    for (const int fd : m_stopPipe) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

std::uint64_t Signal::Sequence() const {
    std::lock_guard lock(m_mutex);
    return m_sequence;
}

void Signal::Notice(const std::set<int>& companies) {
    // Wakes are copied under the lock and called after it, so a wake may call back into the signal
    // without deadlock. It also means that one may still run after its subscription has ended.
    std::vector<std::function<void()>> wakes;
    {
        std::lock_guard lock(m_mutex);
        ++m_sequence;
        const bool any = companies.count(kAnyCompany) > 0;
        for (const auto& [id, waiter] : m_waiters) {
            // A notice of companies 1 and 3 wakes a waiter on 3 and 7 but not one on 2.
            bool matches = any;
            for (auto it = companies.begin(); !matches && it != companies.end(); ++it) {
                matches = waiter.companies.count(*it) > 0;
            }
            if (matches) {
                wakes.push_back(waiter.wake);
            }
        }
    }
    // WaitPast looks only at the sequence, so its callers return whatever the company.
    m_changed.notify_all();
    for (const auto& wake : wakes) {
        wake();
    }
}

std::unique_ptr<Subscription> Signal::Subscribe(const std::set<int>& companies, std::uint64_t seen,
                                                std::function<void()> wake) {
    std::uint64_t id = 0;
    bool already = false;
    {
        // Comparing and registering under one lock leaves no gap: a notice either came before and
        // shows in the sequence, or comes after and finds the waiter. With seen at 4 and the
        // sequence at 5, wake is called at once, whichever company was named.
        std::lock_guard lock(m_mutex);
        id = m_nextId++;
        already = m_sequence != seen;
        m_waiters.emplace(id, Waiter{companies, wake});
    }
    if (already) {
        wake();
    }
    // shared_from_this needs a signal owned by a shared_ptr, as SignalFor makes it.
    return std::make_unique<Subscription>(shared_from_this(), id);
}

void Signal::Unsubscribe(std::uint64_t id) {
    std::lock_guard lock(m_mutex);
    m_waiters.erase(id);
}

bool Signal::WaitPast(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    // The test runs before the first sleep and after each wake-up, so an earlier notice returns at
    // once and a spurious wake-up does not end the wait.
    return m_changed.wait_until(lock, deadline, [&] { return m_sequence != seen; });
}

std::size_t Signal::Waiting() const {
    std::lock_guard lock(m_mutex);
    return m_waiters.size();
}

void Signal::Listen() {
    if (m_target.engine != Engine::Postgres) {
        return;
    }
    std::lock_guard lock(m_mutex);
    if (m_listening) {
        return;
    }
    // m_listening is set only once the pipe exists, so a call after a failure here tries again.
    if (::pipe2(m_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        log::Line("no se pudo preparar la escucha de cambios: " + std::string(strerror(errno)));
        return;
    }
    m_listening = true;
    m_listener = std::thread([this] { RunListener(); });
}

// One connection that does nothing but LISTEN. Each time it connects (the first time, and after
// the database came back) every wait is woken, since what was committed meanwhile was not heard.
void Signal::RunListener() {
    const std::string conninfo = ConnectionString(m_target);
    // Makes an outage one log line instead of one per attempt, and has a reconnection reported
    // only after a loss.
    bool toldLost = false;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) {
                return;
            }
        }
        PGconn* conn = PQconnectdb(conninfo.c_str());
        bool listening = false;
        if (PQstatus(conn) == CONNECTION_OK) {
            PGresult* result = PQexec(conn, (std::string("listen ") + kChannel).c_str());
            listening = PQresultStatus(result) == PGRES_COMMAND_OK;
            PQclear(result);
        }
        if (listening) {
            if (toldLost) {
                log::Line("la escucha de cambios de " + m_target.Display().toStdString() +
                          " vuelve a estar conectada");
                toldLost = false;
            }
            // Sent after LISTEN has succeeded: earlier commits are covered by this wake, later
            // ones arrive as notifications.
            Notice({kAnyCompany});
            while (listening) {
                // Rebuilt on each turn so that revents starts at zero: a poll interrupted by a
                // system signal then just goes round again.
                pollfd fds[2] = {{PQsocket(conn), POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
                const int ready = ::poll(fds, 2, -1);
                if (ready < 0 && errno != EINTR) {
                    listening = false;
                    break;
                }
                if (fds[1].revents != 0) {
                    PQfinish(conn);
                    return;
                }
                if (fds[0].revents == 0) {
                    continue;
                }
                if (PQconsumeInput(conn) == 0) {
                    listening = false;
                    break;
                }
                std::set<int> companies;
                // Drains what has queued up into one notice: payloads "1,3" and "3,4" give
                // companies 1, 3 and 4 and move the sequence once. The set stays empty when the
                // bytes read held no complete notification.
                while (PGnotify* notice = PQnotifies(conn)) {
                    const std::set<int> named = CompaniesOfNotice(notice->extra);
                    companies.insert(named.begin(), named.end());
                    PQfreemem(notice);
                }
                if (!companies.empty()) {
                    Notice(companies);
                }
            }
        }
        // The error text belongs to conn, so it is read before PQfinish frees it.
        if (!toldLost) {
            log::Line("la escucha de cambios de " + m_target.Display().toStdString() +
                      " perdió la conexión (" + std::string(PQerrorMessage(conn)) +
                      "); se vuelve a conectar cada segundo");
            toldLost = true;
        }
        PQfinish(conn);
        pollfd stop = {m_stopPipe[0], POLLIN, 0};
        // A pause between attempts that the destructor can cut short: a readable pipe ends the
        // thread, a timeout leads to the next attempt.
        if (::poll(&stop, 1, kReconnectMs) > 0) {
            return;
        }
    }
}

std::shared_ptr<Signal> SignalFor(const DsnTarget& target) {
    const std::string key = KeyOf(target);
    // Held from lookup to insertion, so two threads asking at once for a new database get the same
    // signal.
    std::lock_guard lock(g_registryMutex);
    auto& slot = g_registry[key];
    if (auto existing = slot.lock()) {
        return existing;
    }
    auto made = std::make_shared<Signal>(target);
    slot = made;
    return made;
}

std::set<int> CompaniesOfNotice(const std::string& payload) {
    std::set<int> companies;
    std::size_t start = 0;
    while (start < payload.size()) {
        // For "1,3" the first piece ends at 1 and the second at the text's size, 3, as no comma is
        // left; start then becomes 4 and the loop ends.
        const std::size_t end = std::min(payload.find(',', start), payload.size());
        try {
            companies.insert(std::stoi(payload.substr(start, end - start)));
        } catch (const std::exception&) {
            // A notice not of our trigger's shape: read as a change of any company.
            companies.insert(kAnyCompany);
        }
        start = end + 1;
    }
    // An empty payload skips the loop and counts as a change of any company too.
    if (companies.empty()) {
        companies.insert(kAnyCompany);
    }
    return companies;
}

} // namespace qgn::server::changes
