#pragma once

#include "Application.h"

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>

namespace qgn::server {

struct HttpOptions {
    std::string host = "127.0.0.1";
    int port = 8470;     // 0: any free port (see Port())
    std::string tlsCert; // both set: HTTPS
    std::string tlsKey;
    // One keep-alive connection holds a worker, so this is also how many clients are served at
    // once.
    int threads = 32;
    std::size_t maxBodyBytes = 1024 * 1024;
    // The library bounds each header line but not how many there are; a request over either
    // figure is answered 431 before its body is read.
    std::size_t maxHeaderLines = 100;
    std::size_t maxHeaderBytes = 64 * 1024;
    int readTimeoutSeconds = 30;
    int writeTimeoutSeconds = 30;
    // An idle keep-alive connection holds its worker this long, and holds a stop as long.
    int keepAliveSeconds = 5;
    // One line per request (no token, no body); nullptr for none.
    std::ostream* accessLog = nullptr;
};

// The network front of the application server: JSON over HTTP/1.1 keep-alive, every request
// handed to Application::Handle as it stands.
class HttpFront {
public:
    // Binds at once; raises std::runtime_error when the address is taken or the TLS files
    // cannot be read.
    HttpFront(Application& app, const HttpOptions& options);
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    int Port() const;

    // Serves until Stop(); returns false when serving failed.
    bool Run();
    // Serves on a thread of its own until Stop() or destruction.
    void Start();
    // Safe from any thread; ends Run() and waits for Start()'s thread.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace qgn::server
