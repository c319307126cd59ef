#pragma once

#include "server/core/Application.h"

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>

namespace qgn::server {

// Every bound of the front; docs/operations.md gives each its setting in the configuration.
struct HttpOptions {
    std::string host = "127.0.0.1";
    int port = 8470;     // 0: any free port (see Port())
    std::string tlsCert; // both set: HTTPS
    std::string tlsKey;
    // Workers that run requests (each keeps its own database connection); connections wait for
    // them only while a whole request is in hand.
    int threads = 16;
    // Workers that run logins, apart from the others: each checks a password (about a tenth of
    // a second and 64 MiB), so a flood of logins waits for these and never for the workers
    // every other request needs.
    int loginThreads = 2;
    // Threads that move bytes for every connection. One is the default: the workers do the
    // requests' work, and with two the threads handed each request's reading and answering to
    // each other (asio wakes an idle one for every handler), twice the wake-ups of one thread for
    // a short request. More help a server that does many TLS handshakes at once.
    int ioThreads = 1;
    // At the cap, a connection still waiting for a whole request (of the address that holds the
    // most) is closed to make room for a new one. The limit of open files is raised at start to
    // hold them all.
    int maxConnections = 1000;
    // Many users behind one NAT share an address, so this is well above one user's need; and
    // well below the whole cap, so that a handful of addresses cannot take every connection.
    int maxConnectionsPerAddress = 64;
    // A new connection that sends nothing (no TLS handshake, no byte of a head) is idle, and is
    // closed without a word after this.
    int firstByteTimeoutSeconds = 3;
    // Whole deadlines from the first byte, so a client that trickles gains nothing by it.
    int headTimeoutSeconds = 10;
    int bodyTimeoutSeconds = 30;
    int writeTimeoutSeconds = 30;
    // How long a kept-alive connection may wait for its next request.
    int keepAliveSeconds = 5;
    std::size_t maxHeaderBytes = 64 * 1024;
    std::size_t maxHeaderLines = 100;
    std::size_t maxBodyBytes = 1024 * 1024;
    int maxRequestsPerConnection = 10000;
    // What the replies waiting to be sent may hold together; a long reply beyond it is answered
    // 503 (replies of 64 KiB or less always go).
    std::size_t maxReplyBytesInFlight = 256 * 1024 * 1024;
    // On Stop() the requests under way may finish for this long; what is left is then closed.
    int drainSeconds = 10;
    // Connections refused for being too many are logged one line for the first of each such
    // interval and one count for the others at its end.
    int refusalLogSeconds = 10;
    // One line per request or refusal (no token, no body); nullptr for none.
    std::ostream* accessLog = nullptr;
};

// The network front of the application server: JSON over HTTP/1.1 keep-alive, every request
// handed to Application::Handle as it stands.
class HttpFront {
public:
    // Checks the options and binds at once; raises std::runtime_error with a clear message when
    // a bound is out of range, the address is taken or the TLS files cannot be used.
    HttpFront(Application& app, const HttpOptions& options);
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    int Port() const;

    // Serves until Stop(); returns false when serving failed.
    bool Run();
    // Serves on a thread of its own until Stop() or destruction.
    void Start();
    // Safe from any thread: stops accepting, lets the requests under way finish within the
    // drain time, closes the rest, and ends Run().
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace qgn::server
