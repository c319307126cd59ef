#pragma once

#include "server/core/common/Exchange.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qgn::server {

struct ServerConfig {
    // alias -> DSN (a SQLite file path or a postgresql:// URI). With exactly one entry every
    // alias names it, unless the alias is bound below.
    std::map<std::string, std::string> databases;
    // A configuration file names its databases, so a login there must name one of them, even
    // when there is only one (a client aimed at another database is told so rather than served
    // this one); leaving the alias out still serves the one database. A server started on one
    // database (--db) serves it under any alias.
    bool aliasMustName = false;

    // After this many failed logins of one user from one source, that user waits at that
    // source: first loginFirstLockSeconds, twice as long after each further failure, at most
    // loginLockSeconds. The user from any other source is not held back.
    int loginMaxFailures = 5;
    // After this many failed logins from one address, whatever the users, the address waits
    // too; then only the users who have failed from it are refused there.
    int loginAddressMaxFailures = 20;
    // An address that reaches this many failures while it waits is trying codes it has not
    // tried before; it is then refused whatever the user.
    int loginAddressBlockFailures = 40;
    // The failures of a source are forgotten once this long has passed since the first of
    // them and since its last wait ended.
    int loginWindowSeconds = 15 * 60;
    int loginFirstLockSeconds = 60;
    int loginLockSeconds = 15 * 60;
    // Every failure answers after this delay.
    int loginFailureDelayMs = 500;
    // Peers (addresses or address/prefix ranges) whose X-Forwarded-For names the client: a
    // proxy in front of the server. Any other peer's X-Forwarded-For is ignored.
    std::vector<std::string> trustedProxies;
    // A session ends after this many hours unused.
    int sessionIdleHours = 8;
    // When above zero, the idle time in seconds in place of the hours.
    int sessionIdleSeconds = 0;
    // A session ends this many hours after its login, however much it is used ...
    int sessionMaxHours = 12;
    // ... or, when above zero, this many seconds.
    int sessionMaxSeconds = 0;
    // The folder of the holiday rule files; empty: QUORVA_HOLIDAYS_DIR, a "holidays" folder next
    // to the program, or the installed rules.
    std::string holidayDir;
    // A request body over this size is refused with 413.
    std::size_t maxBodyBytes = 1024 * 1024;
    // Feed requests admitted per minute for one feed, and from one address whatever the feed
    // (unknown tokens included, so that guessing is bounded too); beyond them a 429. A phone
    // reads a feed a few times a day, and a whole office behind one address stays far below.
    int feedRequestsPerToken = 60;
    int feedRequestsPerAddress = 600;
    // Change feed waits held at once by one session and from one network address (the
    // in-process transport has none); beyond them a 429. An editor holds one per month shown.
    int changeWaitsPerSession = 4;
    int changeWaitsPerAddress = 32;
};

// Whether Handle would take the request for a login, which checks a password: the front runs
// these apart from the other requests. Read as Handle routes it, so that no spelling of the path
// ("/v1//session/") reaches the login by another way.
bool IsLogin(const Request& request);

// The application-server core: storage, providers, methods and sessions behind one request
// handler. Handle() is safe to call from several threads at once.
class Application {
public:
    virtual ~Application() = default;

    // Opens the databases and checks their schema; raises std::runtime_error with a clear
    // message when a database cannot be opened or is not initialised.
    static std::unique_ptr<Application> Open(const ServerConfig& config);

    virtual Response Handle(const Request& request) = 0;
};

} // namespace qgn::server
