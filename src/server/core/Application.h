#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qgn::server {

// A change feed's wait (GET /v1/changes?wait=S) that the caller holds without a thread: the
// network front keeps the request and hands it to Handle again, with this, once Arm's wake comes
// or NextLook is reached. Dropping it ends the wait and frees its place among the waits of its
// session and address.
class ChangeWait {
public:
    virtual ~ChangeWait() = default;
    // When the request is answered whatever happens.
    virtual std::chrono::steady_clock::time_point Deadline() const = 0;
    // When to read again even without word of a change (the deadline, or sooner while rows of a
    // transaction still under way may precede what is stored).
    virtual std::chrono::steady_clock::time_point NextLook() const = 0;
    // wake is called, from any thread and maybe more than once, once a change may have come;
    // it must only hand the work on. Until Disarm or the end of this.
    virtual void Arm(std::function<void()> wake) = 0;
    virtual void Disarm() = 0;
};

// One request as the HTTP front or the in-process "local" transport hands it over.
struct Request {
    std::string method;        // "GET", "POST", "DELETE"
    std::string path;          // "/v1/providers/DtsPGnTipca/records"
    std::string body;          // JSON text, may be empty
    std::string authorization; // the Authorization header as sent ("Bearer ..."), may be empty
    std::string peer;          // client address, "local" for the in-process transport
    std::string forwardedFor;  // X-Forwarded-For as sent, may be empty
    // The caller holds the answer back for Response::delayMs itself (the HTTP front, on a timer
    // rather than a thread); otherwise Handle waits it out before returning.
    bool answersLate = false;
    // A feed's conditional request: If-None-Match and If-Modified-Since as sent, may be empty.
    std::string ifNoneMatch = {};
    std::string ifModifiedSince = {};
    // What followed the path's "?", as sent (a change feed's since, type, wait).
    std::string query = {};
    // The caller can hold a change feed's wait itself (Response::wait); otherwise Handle waits
    // on the calling thread.
    bool parks = false;
    // A held wait handed back (see ChangeWait).
    std::shared_ptr<ChangeWait> wait = {};
    // The caller cannot hold the request any longer (it is stopping): answer with what there is.
    bool endWait = false;
};

struct Response {
    int status = 200;
    std::string body; // JSON text
    std::string user; // who asked, once the session or the login said so; for the log only
    int delayMs = 0;  // how much later to answer (a failed login); see Request::answersLate
    // Empty for JSON; a feed answers "text/calendar; charset=utf-8".
    std::string contentType = {};
    // Fields of the reply besides its type and length (ETag, Last-Modified, Cache-Control).
    std::vector<std::pair<std::string, std::string>> headers = {};
    // Set instead of an answer when the request is to be held (see ChangeWait).
    std::shared_ptr<ChangeWait> wait = {};
};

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
