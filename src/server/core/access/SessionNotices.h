#pragma once

#include "server/core/access/Sessions.h"
#include "server/core/storage/Dsn.h"

#include <QDateTime>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

struct pg_conn;

namespace qgn::server::sessions {

// A session as its one statement reads it: the session's row, its user's flags and companies,
// with its clocks also as seconds since the epoch (0 for a time the row lacks) and its end as
// the text a reply gives, so that a request served from a kept copy converts no time.
struct StoredSession {
    QString user;
    bool audit = false;
    bool active = false;
    QDateTime created;
    QDateTime lastUsed;
    QDateTime expires;
    qint64 createdSeconds = 0;
    qint64 lastUsedSeconds = 0;
    qint64 expiresSeconds = 0;
    std::string expiresText;
    std::vector<Company> companies;
};

// The sessions of one PostgreSQL database as this server last read them, kept for as long as
// nothing in the database says otherwise. Triggers on qgn_sessions, qgn_users and
// qgn_user_companies notify every change (the session's token hash, or the user's code) on the
// channel qgn_sessions; a connection of its own listens there, on a thread of its own, and drops
// the copies a notice names. A copy is trusted only while that connection listens and has been
// heard from within kTrustWindow: its thread asks it for a word every kPingInterval, and while
// it is lost or silent every request reads its session from the database again, as without
// this. A change made elsewhere reaches this server's next request after its notice has come
// in: a few milliseconds as a rule, kTrustWindow at most.
class KeptSessions {
public:
    static constexpr std::chrono::milliseconds kPingInterval{500};
    static constexpr std::chrono::milliseconds kTrustWindow{2000};
    // The channel the schema's triggers notify.
    static constexpr const char* kChannel = "qgn_sessions";

    // Starts listening at once; a database that does not answer yet is tried again meanwhile.
    explicit KeptSessions(DsnTarget target);
    ~KeptSessions();
    KeptSessions(const KeptSessions&) = delete;
    KeptSessions& operator=(const KeptSessions&) = delete;

    // The copy kept for a token's hash, when it may be trusted now.
    std::optional<StoredSession> Find(const QString& hash);
    // Taken before the session is read: nullopt when whatever is read now cannot be kept.
    std::optional<std::uint64_t> Ticket();
    // Keeps what was read after Ticket, unless a notice came in meanwhile (it might have named
    // this session, and the read might have come before the change it tells of).
    void Keep(std::uint64_t ticket, const QString& hash, const StoredSession& stored);
    // This server's own change of the session (a logout, its idle clock).
    void Forget(const QString& hash);
    void Update(const QString& hash, const StoredSession& stored);

    // For tests and diagnostics: whether the connection listens now, and how many notices
    // every KeptSessions of this process has read.
    bool Listening() const;
    static std::uint64_t NoticesHeard();

private:
    void Run();
    // Returns once the connection is lost or the object is going.
    void Listen(pg_conn* connection);
    void Heard(const std::string& payload);
    void Lost();
    bool TrustedLocked() const;
    // Waits up to `wait` unless the object is going; false when it is.
    bool Pause(std::chrono::milliseconds wait);

    const DsnTarget m_target;
    mutable std::mutex m_mutex;
    std::unordered_map<QString, StoredSession> m_kept;
    std::uint64_t m_sequence = 0;
    bool m_listening = false;
    std::chrono::steady_clock::time_point m_lastHeard{};
    bool m_stopping = false;
    std::condition_variable m_stop;
    int m_wakeFd = -1;
    std::thread m_thread;
};

} // namespace qgn::server::sessions
