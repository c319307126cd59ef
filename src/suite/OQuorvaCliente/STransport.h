#pragma once

#include "toolkit/types/QvException.h"
#include <memory>
#include <string>

// How SDCOMConnection reaches the application server: in process ("local") or over HTTP(S).
// Both speak the same protocol; a transport only moves one request and its answer.
struct STransportReply {
    int status = 0;
    std::string body;
};

// The server closed the connection while a large request was still going out or before its
// answer was read, as it does with a request over its size limit: what it answered is lost.
class SRequestCutShort : public qv::Exception {
public:
    using qv::Exception::Exception;
};

class STransport {
public:
    virtual ~STransport() = default;
    // Raises qv::Exception with a clear message when the server cannot be reached; any answer
    // the server gives, whatever its status, is returned.
    virtual STransportReply Send(const std::string& method, const std::string& path,
                                 const std::string& body, const std::string& authorization) = 0;
    // Where the transport goes, for messages ("local: /ruta/base.db", "https://host:8470").
    virtual std::string Describe() const = 0;
    // From another thread: a request under way over the network ends at once, raising as a
    // lost connection does; the next one connects again. In process there is nothing to cut.
    virtual void Interrupt() {}
};

struct STransportSettings {
    std::string protocol; // "local", "http" or "https"
    std::string alias;
    std::string server; // local: SQLite path or postgresql:// URI; else host:port
    std::string caFile; // https: certificate authority to trust; empty for the system's
};

// Raises qv::Exception for an unknown protocol, a server value that names no host and port, or
// a local database that cannot be opened.
std::unique_ptr<STransport> CrearTransporte(const STransportSettings& settings);
