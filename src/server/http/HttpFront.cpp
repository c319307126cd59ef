#include "server/http/HttpFront.h"

#include "server/core/common/Log.h"
#include "server/http/FrontLimits.h"
#include "server/http/HttpConnection.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <openssl/ssl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace qgn::server {

namespace {

using namespace http_front;
using tcp = net::ip::tcp;

void RequireWithin(const char* name, long long value, long long low, long long high) {
    if (value < low || value > high) {
        throw std::runtime_error("El ajuste " + std::string(name) + " vale " +
                                 std::to_string(value) + "; debe estar entre " +
                                 std::to_string(low) + " y " + std::to_string(high) + ".");
    }
}

// Each bound is checked at start, so that a slip in the configuration (a thread count with a
// zero too many) is refused with its name instead of starving the machine.
void CheckOptions(const HttpOptions& o) {
    RequireWithin("threads", o.threads, 1, 256);
    RequireWithin("login_threads", o.loginThreads, 1, 64);
    RequireWithin("io_threads", o.ioThreads, 1, 64);
    RequireWithin("max_connections", o.maxConnections, 1, 100000);
    RequireWithin("max_connections_per_address", o.maxConnectionsPerAddress, 1, 100000);
    RequireWithin("first_byte_timeout_seconds", o.firstByteTimeoutSeconds, 1, 3600);
    RequireWithin("head_timeout_seconds", o.headTimeoutSeconds, 1, 3600);
    RequireWithin("body_timeout_seconds", o.bodyTimeoutSeconds, 1, 3600);
    RequireWithin("write_timeout_seconds", o.writeTimeoutSeconds, 1, 3600);
    RequireWithin("keep_alive_seconds", o.keepAliveSeconds, 1, 3600);
    RequireWithin("max_head_bytes", static_cast<long long>(o.maxHeaderBytes), 1024, 1024 * 1024);
    RequireWithin("max_head_lines", static_cast<long long>(o.maxHeaderLines), 8, 10000);
    RequireWithin("max_body_bytes", static_cast<long long>(o.maxBodyBytes), 1024,
                  1024LL * 1024 * 1024);
    RequireWithin("max_requests_per_connection", o.maxRequestsPerConnection, 1, 100000000);
    RequireWithin("max_reply_bytes_in_flight", static_cast<long long>(o.maxReplyBytesInFlight),
                  1024 * 1024, 1LL << 40);
    RequireWithin("drain_seconds", o.drainSeconds, 0, 3600);
    RequireWithin("refusal_log_seconds", o.refusalLogSeconds, 1, 3600);
    RequireWithin("port", o.port, 0, 65535);
}

// The system's own ceiling for a listen queue, so that a burst of clients connecting at once
// waits in the kernel instead of being retried after a second.
int Backlog() {
    // The kernel cuts a larger listen argument down to this figure. Where the file is absent or
    // holds no positive number, the compiled-in SOMAXCONN serves.
    std::ifstream in("/proc/sys/net/core/somaxconn");
    int value = 0;
    if (in >> value && value > 0) {
        return value;
    }
    return SOMAXCONN;
}

void CheckKeyFile(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        throw std::runtime_error("No se pudo leer la clave TLS " + path + ".");
    }
    // The mask covers the permission bits of the group and of others: 0640 & 077 leaves 040 and is
    // refused, 0600 leaves 0 and passes.
    if ((info.st_mode & 077) != 0) {
        throw std::runtime_error("La clave TLS " + path +
                                 " puede ser leída por otros usuarios; déjela solo para su "
                                 "dueño (chmod 600).");
    }
}

// TLS 1.2 with forward secrecy and authenticated encryption only, and TLS 1.3 (whose suites all
// are both).
std::unique_ptr<net::ssl::context> TlsContext(const HttpOptions& options) {
    // One of the two is enough to bring the constructor here, so a half-filled pair stops the
    // start instead of falling back to plain HTTP.
    if (options.tlsCert.empty() || options.tlsKey.empty()) {
        throw std::runtime_error("TLS necesita a la vez --tls-cert y --tls-key.");
    }
    CheckKeyFile(options.tlsKey);
    auto context = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
    context->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                         net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                         net::ssl::context::no_tlsv1_1 | net::ssl::context::no_compression);
    SSL_CTX* native = context->native_handle();
    SSL_CTX_set_options(native, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION);
    if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_cipher_list(native, "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL:!SHA1") != 1) {
        throw std::runtime_error("No se pudieron fijar las versiones y cifrados de TLS.");
    }
    try {
        // The certificate goes in first so that OpenSSL can compare the key with it: a key that
        // does not match fails on the next line, not at a client's handshake.
        context->use_certificate_chain_file(options.tlsCert);
        context->use_private_key_file(options.tlsKey, net::ssl::context::pem);
    } catch (const boost::system::system_error&) {
        throw std::runtime_error("No se pudo leer el certificado o la clave TLS.");
    }
    return context;
}

tcp::endpoint Endpoint(net::io_context& io, const HttpOptions& options) {
    boost::system::error_code ec;
    // A literal IPv4 or IPv6 address needs no lookup. A name goes through the resolver, which
    // blocks, and only its first result is used.
    const auto address = net::ip::make_address(options.host, ec);
    if (!ec) {
        return {address, static_cast<unsigned short>(options.port)};
    }
    tcp::resolver resolver(io);
    const auto found = resolver.resolve(options.host, std::to_string(options.port), ec);
    if (ec || found.empty()) {
        throw std::runtime_error("No se encontró la dirección " + options.host + ".");
    }
    return found.begin()->endpoint();
}

} // namespace

struct HttpFront::Impl : FrontShared {
    Application& app;
    HttpOptions options;

    std::mutex mutex; // the table of connections and the log
    std::condition_variable allGone;
    std::map<ConnectionBase*, std::weak_ptr<ConnectionBase>> connections;
    std::map<std::string, int> perAddress;
    int total = 0;
    ReplyBudget replies;
    // Requests in hand now, and requests seen so far, for the trim once the server is idle.
    std::atomic<int> busy{0};
    std::atomic<long> requests{0};
    long requestsAtLastTrim = 0;
    AcceptFailures acceptFailures;
    std::atomic<bool> draining{false};
    std::atomic<bool> running{false};
    std::atomic<bool> began{false};
    bool stopped = false;
    // Guards stopped and is held for the whole of Shutdown, so a second caller returns only once
    // the first has finished stopping.
    std::mutex stopMutex;

    WorkerPool workers;
    WorkerPool loginWorkers;
    std::unique_ptr<net::ssl::context> tls;
    net::io_context io;
    std::optional<net::executor_work_guard<net::io_context::executor_type>> keep;
    tcp::acceptor acceptor;
    net::steady_timer acceptRetry;
    net::steady_timer idleTrim;
    // Refused connections: whether an interval is under way and how many of it are not logged.
    net::steady_timer refusalTimer;
    bool refusalsCounting = false;
    std::size_t refusalsUnlogged = 0;
    int port = 0;
    std::thread thread;

    Impl(Application& application, const HttpOptions& opts)
        : app(application), options(opts), replies(opts.maxReplyBytesInFlight),
          workers(opts.threads), loginWorkers(opts.loginThreads), io(opts.ioThreads),
          keep(net::make_work_guard(io)), acceptor(net::make_strand(io)),
          acceptRetry(acceptor.get_executor()), idleTrim(acceptor.get_executor()),
          refusalTimer(io) {}

    const HttpOptions& Options() const override { return options; }
    Application& App() override { return app; }
    WorkerPool& Workers() override { return workers; }
    WorkerPool& LoginWorkers() override { return loginWorkers; }
    bool Draining() const override { return draining; }

    bool ReserveReply(std::size_t bytes) override { return replies.Reserve(bytes); }
    void ReleaseReply(std::size_t bytes) override { replies.Release(bytes); }

    void Busy(bool now) override {
        if (now) {
            ++busy;
            ++requests;
        } else {
            --busy;
        }
    }

    // A burst leaves its memory in the allocator's arenas (one per worker and io thread); it is
    // given back to the system at the first moment no request is in hand, once a second at most
    // and only after requests were served since the last time.
    void TrimWhenIdle() {
        idleTrim.expires_after(std::chrono::seconds(1));
        idleTrim.async_wait([this](boost::system::error_code ec) {
            if (ec || !acceptor.is_open()) {
                return;
            }
            const long seen = requests;
            if (busy == 0 && seen != requestsAtLastTrim) {
                ::malloc_trim(0);
                requestsAtLastTrim = seen;
            }
            TrimWhenIdle();
        });
    }

    void Log(const std::string& peer, const std::string& what) override {
        if (!options.accessLog) {
            return;
        }
        // Built first and written at once, since an unbuffered stream would make a system call
        // of every piece.
        std::string line;
        line.reserve(48 + peer.size() + what.size());
        line.append(log::Stamp()).append(" ").append(peer).append(" ").append(what).append("\n");
        // Log must not be called with the mutex held, since the same thread cannot lock it twice.
        std::lock_guard lock(mutex);
        options.accessLog->write(line.data(), static_cast<std::streamsize>(line.size()));
        options.accessLog->flush();
    }

    // Undoes the counting of one admission, so it is due once for each admitted connection, with
    // the same peer text that Admit used as its key. Dropping an address at zero keeps the map
    // from growing with each client seen.
    void Forget(const std::string& peer) override {
        std::lock_guard lock(mutex);
        --total;
        if (--perAddress[peer] <= 0) {
            perAddress.erase(peer);
        }
        for (auto it = connections.begin(); it != connections.end();) {
            it = it->second.expired() ? connections.erase(it) : std::next(it);
        }
        allGone.notify_all();
    }

    void Bind() {
        const tcp::endpoint endpoint = Endpoint(io, options);
        boost::system::error_code ec;
        acceptor.open(endpoint.protocol(), ec);
        // Address reuse lets a restart bind while old connections linger in TIME_WAIT; it does
        // not let a second listener in, which only SO_REUSEPORT would, and that is never set.
        if (!ec) {
            acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        }
        if (!ec) {
            acceptor.bind(endpoint, ec);
        }
        if (!ec) {
            acceptor.listen(Backlog(), ec);
        }
        if (ec) {
            throw std::runtime_error("No se pudo escuchar en " + options.host + ":" +
                                     std::to_string(options.port) + " (" + ec.message() +
                                     "; ¿dirección en uso o sin permiso?).");
        }
        // With port 0 the system has chosen one by now, and reading it back lets Port() tell it
        // before serving starts.
        port = acceptor.local_endpoint().port();
    }

    void Accept() {
        acceptor.async_accept(
            net::make_strand(io), [this](boost::system::error_code ec, tcp::socket socket) {
                if (ec == net::error::operation_aborted || !acceptor.is_open()) {
                    return;
                }
                if (!ec) {
                    Admit(std::move(socket));
                    Accept();
                    return;
                }
                // Out of descriptors the listener stays readable: retried at once, the accept
                // would fail again and again at full speed.
                if (auto line = acceptFailures.Note(http_rules::EscapeForLog(ec.message()),
                                                    std::chrono::steady_clock::now())) {
                    Log("-", *line);
                }
                acceptRetry.expires_after(AcceptFailures::kRetryAfter);
                acceptRetry.async_wait([this](boost::system::error_code waitEc) {
                    if (!waitEc && acceptor.is_open()) {
                        Accept();
                    }
                });
            });
    }

    // At the cap, a connection waiting for a whole request (idle, or with its handshake, head
    // or body still on the way) makes room for the new one: one of the address that holds the
    // most, the one of them that has waited longest. So a client with a request in hand is
    // never put out for one that has sent nothing yet, and the addresses that hold many pay
    // for the room before one that holds a few. Called without the mutex, since the last hold
    // on a connection may be let go here, and its end takes the mutex.
    bool MakeRoom() {
        std::map<std::string, int> held;
        {
            std::lock_guard lock(mutex);
            held = perAddress;
        }
        std::shared_ptr<ConnectionBase> chosen;
        int chosenHeld = 0;
        auto chosenSince = std::chrono::steady_clock::time_point::max();
        for (auto& connection : Live()) {
            const auto waiting = connection->Waiting();
            if (!waiting) {
                continue;
            }
            const int count = held[connection->Peer()];
            if (count > chosenHeld || (count == chosenHeld && *waiting < chosenSince)) {
                chosenHeld = count;
                chosenSince = *waiting;
                chosen = std::move(connection);
            }
        }
        if (!chosen || !chosen->TakeWaiting()) {
            return false;
        }
        chosen->Close();
        return true;
    }

    void Admit(tcp::socket socket) {
        boost::system::error_code ec;
        const auto remote = socket.remote_endpoint(ec);
        if (ec) {
            return; // gone before it was seen
        }
        std::string peer = remote.address().to_string();
        bool atCap = false;
        {
            std::lock_guard lock(mutex);
            const auto held = perAddress.find(peer);
            if (held != perAddress.end() && held->second >= options.maxConnectionsPerAddress) {
                Refuse(std::move(socket), peer, false);
                return;
            }
            atCap = total >= options.maxConnections;
        }
        const bool room = atCap && MakeRoom();
        {
            std::lock_guard lock(mutex);
            // The ones put out to make room still count until they are gone, a strand's turn
            // later; the margin bounds how far over the cap that lets the table go.
            const bool full = total >= options.maxConnections &&
                              (!room || total >= options.maxConnections + kRoomMargin);
            if (full || perAddress[peer] >= options.maxConnectionsPerAddress) {
                if (perAddress[peer] == 0) {
                    perAddress.erase(peer);
                }
                Refuse(std::move(socket), peer, full);
                return;
            }
            ++total;
            ++perAddress[peer];
        }
        socket.set_option(tcp::no_delay(true), ec);
        std::shared_ptr<ConnectionBase> connection;
        if (tls) {
            using TlsStream = beast::ssl_stream<beast::tcp_stream>;
            auto made = std::make_shared<Connection<TlsStream>>(
                *this, TlsStream(beast::tcp_stream(std::move(socket)), *tls), peer);
            connection = made;
            Register(connection);
            made->Begin();
        } else {
            auto made = std::make_shared<Connection<beast::tcp_stream>>(
                *this, beast::tcp_stream(std::move(socket)), peer);
            connection = made;
            Register(connection);
            made->Begin();
        }
    }

    void Register(const std::shared_ptr<ConnectionBase>& connection) {
        std::lock_guard lock(mutex);
        // Assignment rather than insertion: a new connection may get the memory address of one
        // that is gone but not yet swept, and must replace its expired pointer.
        connections[connection.get()] = connection;
    }

    // Called with the mutex held. A plain client gets its 503 in one unblocking write, which
    // always fits in a fresh socket's buffer; a TLS client just sees the close.
    void Refuse(tcp::socket socket, const std::string& peer, bool full) {
        if (!tls) {
            const std::string body = http_rules::ErrorBody(503);
            const std::string reply =
                "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; "
                "charset=utf-8\r\nConnection: close\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body;
            boost::system::error_code ec;
            socket.non_blocking(true, ec);
            net::write(socket, net::buffer(reply), ec);
        }
        boost::system::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
        // The first refusal of an interval is logged as it is, the others as one count when
        // the interval ends: a client that reconnects as fast as it can would otherwise write a
        // line per attempt.
        if (refusalsCounting) {
            ++refusalsUnlogged;
            return;
        }
        refusalsCounting = true;
        WriteLogLine(log::Stamp() + " " + peer + " - - 503 0 " +
                     (full ? "demasiadas conexiones" : "demasiadas conexiones de esta dirección") +
                     "\n");
        refusalTimer.expires_after(std::chrono::seconds(options.refusalLogSeconds));
        refusalTimer.async_wait([this](boost::system::error_code ec) {
            if (ec) {
                return;
            }
            std::lock_guard lock(mutex);
            if (refusalsUnlogged > 0) {
                WriteLogLine(log::Stamp() + " - - - 503 0 " + std::to_string(refusalsUnlogged) +
                             " conexiones más rechazadas en " +
                             std::to_string(options.refusalLogSeconds) + " s\n");
            }
            refusalsUnlogged = 0;
            refusalsCounting = false;
        });
    }

    // Called with the mutex held.
    void WriteLogLine(const std::string& line) {
        if (options.accessLog) {
            options.accessLog->write(line.data(), static_cast<std::streamsize>(line.size()));
            options.accessLog->flush();
        }
    }

    std::vector<std::shared_ptr<ConnectionBase>> Live() {
        std::lock_guard lock(mutex);
        std::vector<std::shared_ptr<ConnectionBase>> live;
        for (const auto& [key, weak] : connections) {
            // Owning pointers let Shutdown call the connections after the lock is released; what
            // they do may lead to Log or Forget, which lock the same mutex.
            if (auto connection = weak.lock()) {
                live.push_back(std::move(connection));
            }
        }
        return live;
    }

    void Shutdown() {
        std::lock_guard stopLock(stopMutex);
        if (stopped) {
            return;
        }
        stopped = true;
        draining = true;
        net::post(acceptor.get_executor(), [this] {
            boost::system::error_code ignored;
            acceptor.close(ignored);
            acceptRetry.cancel();
            idleTrim.cancel();
        });
        if (running) {
            for (const auto& connection : Live()) {
                connection->Drain();
            }
            std::unique_lock lock(mutex);
            allGone.wait_for(lock, std::chrono::seconds(options.drainSeconds),
                             [this] { return total == 0; });
            lock.unlock();
            for (const auto& connection : Live()) {
                connection->Close();
            }
            lock.lock();
            // Closing takes a turn of each strand; a connection whose request still runs on a
            // worker is let go when the io threads stop.
            allGone.wait_for(lock, std::chrono::seconds(1), [this] { return total == 0; });
        }
        keep.reset();
        io.stop();
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) {
            thread.join();
        }
        workers.Join();
        loginWorkers.Join();
    }

    bool Serve() {
        {
            std::lock_guard stopLock(stopMutex);
            began = true;
            if (stopped) {
                return true;
            }
            running = true;
        }
        Accept();
        TrimWhenIdle();
        std::vector<std::thread> extra;
        for (int i = 1; i < options.ioThreads; ++i) {
            extra.emplace_back([this] { io.run(); });
        }
        bool served = true;
        try {
            io.run();
        } catch (const std::exception& error) {
            Log("-", "- - el servidor falló: " + http_rules::EscapeForLog(error.what()));
            served = false;
            io.stop();
        }
        for (std::thread& t : extra) {
            t.join();
        }
        return served;
    }
};

HttpFront::HttpFront(Application& app, const HttpOptions& options) {
    CheckOptions(options);
    EnsureDescriptors(options);
    m_impl = std::make_unique<Impl>(app, options);
    if (!options.tlsCert.empty() || !options.tlsKey.empty()) {
        m_impl->tls = TlsContext(options);
    }
    m_impl->Bind();
}

HttpFront::~HttpFront() {
    Stop();
}

int HttpFront::Port() const {
    return m_impl->port;
}

bool HttpFront::Run() {
    return m_impl->Serve();
}

void HttpFront::Start() {
    // After Stop() the thread is no longer joinable and a new one is made, but Serve finds stopped
    // set and returns at once: a front cannot be started again.
    if (m_impl->thread.joinable()) {
        return;
    }
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->Serve(); });
    // The listener is bound and the kernel queues connections already; waiting for the loop
    // keeps a Stop() right after Start() from racing it.
    while (!m_impl->began) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void HttpFront::Stop() {
    m_impl->Shutdown();
}

} // namespace qgn::server
