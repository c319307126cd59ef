#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>

namespace qgn::server {

// One request as the HTTP front or the in-process "local" transport hands it over.
struct Request {
    std::string method;        // "GET", "POST", "DELETE"
    std::string path;          // "/v1/providers/DtsPGnTipca/records"
    std::string body;          // JSON text, may be empty
    std::string authorization; // the Authorization header as sent ("Bearer ..."), may be empty
    std::string peer;          // client address, "local" for the in-process transport
};

struct Response {
    int status = 200;
    std::string body; // JSON text
};

struct ServerConfig {
    // alias -> DSN (a SQLite file path or a postgresql:// URI). With exactly one entry every
    // alias names it.
    std::map<std::string, std::string> databases;

    // Failed logins of one user or one address within the window lock it for the lock time;
    // every failure answers after the delay.
    int loginMaxFailures = 5;
    int loginWindowSeconds = 15 * 60;
    int loginLockSeconds = 15 * 60;
    int loginFailureDelayMs = 500;
    // A session ends after this many hours unused.
    int sessionIdleHours = 8;
    // When above zero, the idle time in seconds in place of the hours.
    int sessionIdleSeconds = 0;
    // A request body over this size is refused with 413.
    std::size_t maxBodyBytes = 1024 * 1024;
};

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
