/*
 * Keeps copies of stored sessions in memory and drops them when PostgreSQL notifies that they
 * changed, so that a lookup can be answered without the database. One background thread connects,
 * listens and reconnects, while other threads call Find, Ticket, Keep, Forget and Update; m_mutex
 * guards what they share. Copies are served only while the connection has been heard from within
 * kTrustWindow; otherwise Find returns nothing. To add a copy, take a Ticket, then read the
 * database, then call Keep, which refuses the copy if m_sequence has moved in between.
 */
#include "server/core/access/SessionNotices.h"

#include "server/core/common/Log.h"

#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace qgn::server::sessions {

namespace {

using Clock = std::chrono::steady_clock;

// At most this many sessions are kept; beyond them the copies start again from none.
constexpr std::size_t kMaxKept = 4096;
// A lost connection is tried again after this, twice as long after each failure, up to the
// longest wait.
constexpr std::chrono::milliseconds kFirstRetry{100};
constexpr std::chrono::milliseconds kLongestRetry{2000};

// One counter for all KeptSessions of the process; being atomic, it is read without any object's
// mutex.
std::atomic<std::uint64_t> g_noticesHeard{0};

// The connection's parameters as libpq's keywords: the DSN's parts and its connect options
// ("sslmode=require;connect_timeout=5"), with a connect timeout unless they give one, so that
// a database that does not answer holds this thread for a few seconds at most.
struct Parameters {
    // keys[i] belongs to values[i]; Add appends to both so that they stay the same length.
    std::vector<std::string> keys;
    std::vector<std::string> values;

    void Add(const std::string& key, const std::string& value) {
        keys.push_back(key);
        values.push_back(value);
    }
};

Parameters ParametersOf(const DsnTarget& target) {
    Parameters parameters;
    if (!target.host.isEmpty()) {
        parameters.Add("host", target.host.toStdString());
    }
    if (target.port > 0) {
        parameters.Add("port", std::to_string(target.port));
    }
    if (!target.user.isEmpty()) {
        parameters.Add("user", target.user.toStdString());
    }
    if (!target.password.isEmpty()) {
        parameters.Add("password", target.password.toStdString());
    }
    parameters.Add("dbname", target.database.toStdString());
    bool timeout = false;
    for (const QString& option : target.options.split(';', Qt::SkipEmptyParts)) {
        const qsizetype equals = option.indexOf('=');
        // Skips a piece with no "=" or with nothing before it. Only the first "=" splits, so a
        // value may contain others.
        if (equals <= 0) {
            continue;
        }
        const std::string key = option.left(equals).trimmed().toStdString();
        // Dropped because a fixed application_name is added below.
        if (key == "application_name") {
            continue;
        }
        timeout = timeout || key == "connect_timeout";
        parameters.Add(key, option.mid(equals + 1).trimmed().toStdString());
    }
    if (!timeout) {
        parameters.Add("connect_timeout", "5");
    }
    // So that an operator (and a test) can tell this connection from the servers' others.
    parameters.Add("application_name", "qgncalen-server avisos");
    return parameters;
}

PGconn* Connect(const DsnTarget& target) {
    // The pointer arrays borrow the text of these strings, so parameters must live until
    // PQconnectdbParams returns. Both arrays end with a null, which is how libpq finds their end.
    // The caller must pass the connection to PQfinish even when connecting failed.
    const Parameters parameters = ParametersOf(target);
    std::vector<const char*> keys;
    std::vector<const char*> values;
    for (std::size_t i = 0; i < parameters.keys.size(); ++i) {
        keys.push_back(parameters.keys[i].c_str());
        values.push_back(parameters.values[i].c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    return PQconnectdbParams(keys.data(), values.data(), 0);
}

std::string Said(PGconn* connection) {
    // libpq ends its messages with a newline, which would break the log line in two.
    std::string text = PQerrorMessage(connection);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

} // namespace

KeptSessions::KeptSessions(DsnTarget target) : m_target(std::move(target)) {
    // Created before the thread starts, because Listen polls this descriptor.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        throw std::runtime_error("no se pudo crear el aviso de parada de las sesiones guardadas");
    }
    m_thread = std::thread([this] { Run(); });
}

KeptSessions::~KeptSessions() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // The thread may be waiting in either of two places: the condition variable wakes Pause, and
    // the eventfd wakes the poll in Listen. A connection attempt in progress is not interrupted,
    // so join may last until it ends. The descriptor is closed only after join, when nothing polls
    // it any more.
    m_stop.notify_all();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    m_thread.join();
    ::close(m_wakeFd);
}

bool KeptSessions::TrustedLocked() const {
    // The caller must hold m_mutex. The clock is steady, so a change of the system time neither
    // extends nor cuts short the trust.
    return m_listening && Clock::now() - m_lastHeard <= kTrustWindow;
}

std::optional<StoredSession> KeptSessions::Find(const QString& hash) {
    const std::lock_guard lock(m_mutex);
    if (!TrustedLocked()) {
        return std::nullopt;
    }
    const auto found = m_kept.find(hash);
    if (found == m_kept.end()) {
        return std::nullopt;
    }
    // Returns a copy, since the entry may be erased by the listening thread as soon as the lock is
    // released.
    return found->second;
}

std::optional<std::uint64_t> KeptSessions::Ticket() {
    const std::lock_guard lock(m_mutex);
    if (!TrustedLocked()) {
        return std::nullopt;
    }
    // The number must be taken before the database is read; taken afterwards, it would hide a
    // change that arrived during the read.
    return m_sequence;
}

void KeptSessions::Keep(std::uint64_t ticket, const QString& hash, const StoredSession& stored) {
    const std::lock_guard lock(m_mutex);
    // With ticket 7, a notice heard during the read moves m_sequence to 8 and the copy is refused,
    // as it may show the row from before the change.
    if (!TrustedLocked() || ticket != m_sequence) {
        return;
    }
    if (m_kept.size() >= kMaxKept) {
        m_kept.clear();
    }
    m_kept[hash] = stored;
}

void KeptSessions::Forget(const QString& hash) {
    const std::lock_guard lock(m_mutex);
    m_kept.erase(hash);
}

void KeptSessions::Update(const QString& hash, const StoredSession& stored) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_kept.find(hash);
    // Replaces an existing copy but adds none: without a ticket nothing shows that a new one would
    // be current.
    if (found != m_kept.end()) {
        found->second = stored;
    }
}

bool KeptSessions::Listening() const {
    const std::lock_guard lock(m_mutex);
    return TrustedLocked();
}

std::uint64_t KeptSessions::NoticesHeard() {
    return g_noticesHeard.load();
}

bool KeptSessions::Pause(std::chrono::milliseconds wait) {
    std::unique_lock lock(m_mutex);
    // True when the wait ran its course, false when the object is stopping. The predicate is
    // tested before waiting, so a wait of 0 simply asks whether to stop.
    return !m_stop.wait_for(lock, wait, [this] { return m_stopping; });
}

void KeptSessions::Run() {
    std::chrono::milliseconds retry = kFirstRetry;
    bool saidLost = false;
    for (;;) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping) {
                return;
            }
        }
        PGconn* connection = Connect(m_target);
        if (PQstatus(connection) != CONNECTION_OK) {
            // Logged on the first failure only, so that a long outage does not write a line for
            // every attempt.
            if (!saidLost) {
                log::Line("no se pueden escuchar los cambios de sesiones de " +
                          m_target.Display().toStdString() +
                          "; cada petición comprueba su sesión en la base de datos hasta que se "
                          "pueda: " +
                          Said(connection));
                saidLost = true;
            }
            PQfinish(connection);
            if (!Pause(retry)) {
                return;
            }
            // The waits run 100, 200, 400, 800 and 1600 ms, then stay at 2000.
            retry = std::min(retry * 2, kLongestRetry);
            continue;
        }
        retry = kFirstRetry;
        Listen(connection);
        // The copies go first, before any logging, since from here on changes would pass unheard.
        Lost();
        const bool stopping = !Pause(std::chrono::milliseconds(0));
        if (!stopping) {
            log::Line("se perdió la escucha de cambios de sesiones de " +
                      m_target.Display().toStdString() +
                      "; cada petición comprueba su sesión en la base de datos hasta que vuelva: " +
                      Said(connection));
            saidLost = true;
        }
        // Comes after the log line because Said reads the message from the connection.
        PQfinish(connection);
        if (stopping) {
            return;
        }
    }
}

void KeptSessions::Listen(PGconn* connection) {
    // Sent while the connection is still blocking, so the answer is in hand before any copy is
    // trusted. Any return from Listen, whether for a failure or a stop, leaves the clean-up to
    // Run.
    PGresult* listened = PQexec(connection, (std::string("LISTEN ") + kChannel).c_str());
    const bool ok = PQresultStatus(listened) == PGRES_COMMAND_OK;
    PQclear(listened);
    if (!ok || PQsetnonblocking(connection, 1) != 0) {
        return;
    }
    {
        // Nothing kept before this moment was watched: copies start from none.
        const std::lock_guard lock(m_mutex);
        // Moving the sequence also voids tickets handed out during an earlier connection, whose
        // reads may have missed a change.
        ++m_sequence;
        m_kept.clear();
        m_listening = true;
        m_lastHeard = Clock::now();
    }
    bool asked = false;
    Clock::time_point askedAt{};
    Clock::time_point answeredAt = Clock::now();
    for (;;) {
        const Clock::time_point now = Clock::now();
        // The connection's word comes as the answer to a question: a connection that went
        // silent (a cable cut, a frozen host) stops being trusted when no answer comes.
        if (!asked && now - answeredAt >= kPingInterval) {
            if (PQsendQuery(connection, "select 1") == 0) {
                return;
            }
            asked = true;
            askedAt = now;
        }
        // In non-blocking mode part of the question may still be waiting to be sent; each round
        // pushes the rest, and only a negative result is an error.
        if (asked && PQflush(connection) < 0) {
            return;
        }
        if (asked && now - askedAt > kTrustWindow) {
            return;
        }
        pollfd watched[2] = {{PQsocket(connection), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        // Waits 50 ms at most, so that the question and its deadline are looked at even when
        // nothing arrives. An interrupted poll leaves both revents at 0, and the round goes on as
        // if it had timed out.
        const int ready = ::poll(watched, 2, 50);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        // The eventfd is written only by the destructor, so any event on it means stop.
        if (watched[1].revents != 0) {
            return;
        }
        if (watched[0].revents != 0 && PQconsumeInput(connection) == 0) {
            return;
        }
        // Notices are handled before the answer below renews m_lastHeard, so trust is not extended
        // over changes already received but not yet applied. Each notice is allocated by libpq and
        // must be freed here.
        while (PGnotify* notice = PQnotifies(connection)) {
            Heard(notice->extra != nullptr ? notice->extra : "*");
            PQfreemem(notice);
        }
        // PQisBusy is asked first because PQgetResult would otherwise block. The null result marks
        // the end of the query; libpq accepts no new one before it has been read.
        while (asked && PQisBusy(connection) == 0) {
            PGresult* result = PQgetResult(connection);
            if (result == nullptr) {
                asked = false;
                answeredAt = Clock::now();
                const std::lock_guard lock(m_mutex);
                m_lastHeard = answeredAt;
                break;
            }
            const bool answered = PQresultStatus(result) == PGRES_TUPLES_OK;
            PQclear(result);
            if (!answered) {
                return;
            }
        }
        if (PQstatus(connection) != CONNECTION_OK) {
            return;
        }
    }
}

// "s:HASH" names a session, "u:USER" a user (the user's row or companies); anything else drops
// every copy.
void KeptSessions::Heard(const std::string& payload) {
    const std::lock_guard lock(m_mutex);
    // Moves for every notice, even one about another session, so a Keep under way may be refused
    // needlessly; that costs one more database read, not a stale copy.
    ++m_sequence;
    ++g_noticesHeard;
    m_lastHeard = Clock::now();
    if (payload.rfind("s:", 0) == 0) {
        m_kept.erase(QString::fromStdString(payload.substr(2)));
    } else if (payload.rfind("u:", 0) == 0) {
        const QString user = QString::fromStdString(payload.substr(2));
        // Copies are keyed by token hash, so those of one user are found by going through them
        // all, at most kMaxKept.
        std::erase_if(m_kept, [&](const auto& entry) { return entry.second.user == user; });
    } else {
        m_kept.clear();
    }
}

void KeptSessions::Lost() {
    const std::lock_guard lock(m_mutex);
    // Ensures that a read begun before the loss cannot be kept after a later reconnection.
    ++m_sequence;
    m_kept.clear();
    m_listening = false;
}

} // namespace qgn::server::sessions
