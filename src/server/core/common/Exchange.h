#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qgn::server {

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
};

} // namespace qgn::server
