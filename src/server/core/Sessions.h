#pragma once

#include "Database.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qgn::server::sessions {

struct Company {
    int code = 0;
    std::string name;
};

struct Session {
    std::string user;
    std::string alias;
    bool audit = false;
    std::vector<Company> companies;
    std::set<int> companyCodes;
    std::string expires; // YYYY-MM-DDTHH:MM:SS
};

struct LoginPolicy {
    int maxFailures = 5;         // failed logins of one user or one address ...
    int windowSeconds = 15 * 60; // ... within this window lock that user or address ...
    int lockSeconds = 15 * 60;   // ... for this long
    int failureDelayMs = 500;    // every failed login answers this much later
    int idleSeconds = 8 * 3600;  // a session ends after this long unused
};

struct LoginResult {
    std::string token;
    Session session;
};

// Checks the password and opens a session stored in the database (only the token's hash is
// kept), so any server on the same database accepts the token. Raises ApiError 401 with one
// message whether the user or the password was wrong, and 429 while the user or the address is
// locked.
LoginResult Login(Database& db, const LoginPolicy& policy, const std::string& alias,
                  const std::string& user, const std::string& password, const std::string& peer);

// The open session of a token, or nothing when the token is unknown, closed or expired, or its
// user was disabled.
std::optional<Session> Find(Database& db, const LoginPolicy& policy, const std::string& token);

// Closes the session of a token; false when there was none.
bool Logout(Database& db, const std::string& token);

} // namespace qgn::server::sessions
