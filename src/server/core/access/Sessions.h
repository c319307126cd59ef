#pragma once

#include <QVariant>

#include "server/core/common/Session.h"
#include "server/core/storage/Database.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qgn::server::sessions {

// What ServerConfig's login settings say (see there).
struct LoginPolicy {
    int maxFailures = 5;         // of one user from one source before that pair waits
    int addressMaxFailures = 20; // of one address, any users, before the address waits
    // ... and from this many on, the waiting address is refused whatever user codes it tries
    int addressBlockFailures = 40;
    int windowSeconds = 15 * 60; // failures are forgotten this long after the first and the wait
    int firstLockSeconds = 60;   // the first wait; each further failure doubles it ...
    int lockSeconds = 15 * 60;   // ... up to this
    int failureDelayMs = 500;    // every failed login answers this much later (see Login)
    int idleSeconds = 8 * 3600;  // a session ends after this long unused
    int maxSeconds = 12 * 3600;  // ... and this long after its login, however much it is used
    // When this server last removed the failures it had forgotten (seconds since the epoch),
    // shared by the copies of one policy.
    std::shared_ptr<std::atomic<std::int64_t>> lastPurge =
        std::make_shared<std::atomic<std::int64_t>>(0);
};

class KeptSessions;

struct LoginResult {
    std::string token;
    Session session;
};

// Checks the password and opens a session stored in the database for the alias it is served
// under (only a hash of the token and the alias is kept), so any server serving the database
// under the same alias accepts the token. source: the client's network address, or "local"
// for the in-process transport. Raises ApiError 401 with one message whether the user or the
// password was wrong, and 429 while the user waits at that source, or the address waits and the
// user has failed from it (any user, once the address has failed addressBlockFailures times).
// An IPv6 source is counted by its /64. The 401 is raised at once: the caller makes it wait
// failureDelayMs, which it may do without holding a thread.
LoginResult Login(Database& db, const LoginPolicy& policy, const std::string& alias,
                  const std::string& user, const std::string& password, const std::string& source);

// The open session of a token issued for the alias, or nothing when the token is unknown there,
// closed or expired (idle, or older than the policy's longest life), or its user was disabled.
// Moving the idle clock is best effort: a read neither waits for another writer nor fails when
// that write cannot be stored (a full disk). `kept`: the database's kept sessions on PostgreSQL
// (see SessionNotices.h); without them every request reads its session (on SQLite, unless no
// other connection has committed since this thread last read it).
std::optional<Session> Find(Database& db, const LoginPolicy& policy, const std::string& alias,
                            const std::string& token, KeptSessions* kept = nullptr);

// Closes the session of a token issued for the alias; false when there was none.
bool Logout(Database& db, const std::string& alias, const std::string& token,
            KeptSessions* kept = nullptr);

} // namespace qgn::server::sessions
