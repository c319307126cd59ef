#pragma once

#include <chrono>
#include <functional>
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

} // namespace qgn::server
