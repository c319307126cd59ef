#include "HttpFront.h"

#include "Log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <httplib.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

namespace qgn::server {

namespace {

std::string ErrorBody(int status) {
    std::string code = "internal";
    std::string message = "Error interno del servidor.";
    switch (status) {
    case 400:
        code = "bad_request";
        message = "Petición mal formada.";
        break;
    case 404:
        code = "not_found";
        message = "Recurso desconocido.";
        break;
    case 405:
        code = "method_not_allowed";
        message = "Método no admitido.";
        break;
    case 408:
        code = "timeout";
        message = "La petición tardó demasiado en llegar.";
        break;
    case 413:
        code = "too_large";
        message = "La petición es demasiado grande.";
        break;
    case 414:
        code = "too_large";
        message = "La dirección de la petición es demasiado larga.";
        break;
    case 431:
        code = "too_large";
        message = "Las cabeceras de la petición son demasiadas o demasiado largas.";
        break;
    default:
        break;
    }
    return nlohmann::json{{"error", {{"code", code}, {"message", message}}}}.dump();
}

// What the access line needs of a request beyond the library's request and response: the
// user the application named and when the request's headers were in. The library runs the
// pre-routing handler, the handler and the logger of one request on one thread, in that order.
struct RequestTrace {
    std::chrono::steady_clock::time_point start;
    std::string user;
};
thread_local RequestTrace t_trace;

void WriteAccessLine(std::ostream& out, std::mutex& mutex, const httplib::Request& req,
                     const httplib::Response& res) {
    // The path, the status, the user and the time taken only: tokens travel in a header and
    // passwords in bodies, and neither belongs in a log. The line is built first and written at
    // once, since an unbuffered stream would make a system call of every piece.
    std::string line;
    line.reserve(96 + req.path.size());
    // A request refused before routing (unreadable) has no start: its time is not known.
    char millis[32] = "-";
    if (t_trace.start != std::chrono::steady_clock::time_point{}) {
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now() - t_trace.start)
                                .count();
        std::snprintf(millis, sizeof millis, "%.1fms", static_cast<double>(micros) / 1000.0);
    }
    line.append(log::Stamp())
        .append(" ")
        .append(req.remote_addr)
        .append(" ")
        .append(req.method)
        .append(" ")
        .append(req.path)
        .append(" ")
        .append(std::to_string(res.status))
        .append(" ")
        .append(std::to_string(res.body.size()))
        .append(" user=")
        .append(t_trace.user.empty() ? "-" : t_trace.user)
        .append(" ")
        .append(millis)
        .append("\n");
    t_trace = {};
    std::lock_guard lock(mutex);
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.flush();
}

bool HeadersWithinLimits(const httplib::Request& req, const HttpOptions& options) {
    if (req.headers.size() > options.maxHeaderLines) {
        return false;
    }
    std::size_t bytes = 0;
    for (const auto& [name, value] : req.headers) {
        bytes += name.size() + value.size();
    }
    return bytes <= options.maxHeaderBytes;
}

} // namespace

struct HttpFront::Impl {
    Application& app;
    HttpOptions options;
    std::unique_ptr<httplib::Server> server;
    int port = 0;
    std::thread thread;
    std::atomic<bool> finished{false};
    std::mutex logMutex;

    Impl(Application& application, const HttpOptions& opts) : app(application), options(opts) {}

    void Serve(const httplib::Request& req, httplib::Response& res) {
        Request request;
        request.method = req.method;
        request.path = req.path;
        request.body = req.body;
        request.authorization = req.get_header_value("Authorization");
        request.peer = req.remote_addr;
        request.forwardedFor = req.get_header_value("X-Forwarded-For");
        const Response response = app.Handle(request);
        t_trace.user = response.user;
        res.status = response.status;
        res.set_content(response.body, "application/json; charset=utf-8");
    }
};

HttpFront::HttpFront(Application& app, const HttpOptions& options)
    : m_impl(std::make_unique<Impl>(app, options)) {
    const bool tls = !options.tlsCert.empty() || !options.tlsKey.empty();
    if (tls) {
        if (options.tlsCert.empty() || options.tlsKey.empty()) {
            throw std::runtime_error("TLS necesita a la vez --tls-cert y --tls-key.");
        }
        auto ssl =
            std::make_unique<httplib::SSLServer>(options.tlsCert.c_str(), options.tlsKey.c_str());
        if (!ssl->is_valid()) {
            throw std::runtime_error("No se pudo leer el certificado o la clave TLS.");
        }
        // The library leaves OpenSSL's own floor, which still lets TLS 1.0 and 1.1 in.
        if (SSL_CTX_set_min_proto_version(ssl->ssl_context(), TLS1_2_VERSION) != 1) {
            throw std::runtime_error("No se pudo exigir TLS 1.2 como mínimo.");
        }
        m_impl->server = std::move(ssl);
    } else {
        m_impl->server = std::make_unique<httplib::Server>();
    }
    httplib::Server& svr = *m_impl->server;
    const int threads = options.threads > 0 ? options.threads : 1;
    svr.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // Without it a keep-alive request waits for the delayed ACK (about 40 ms here).
    svr.set_tcp_nodelay(true);
    svr.set_payload_max_length(options.maxBodyBytes);
    svr.set_read_timeout(options.readTimeoutSeconds);
    svr.set_write_timeout(options.writeTimeoutSeconds);
    svr.set_keep_alive_timeout(options.keepAliveSeconds);
    svr.set_keep_alive_max_count(1000);

    Impl* impl = m_impl.get();
    const auto handler = [impl](const httplib::Request& req, httplib::Response& res) {
        impl->Serve(req, res);
    };
    svr.Get(".*", handler);
    svr.Post(".*", handler);
    svr.Delete(".*", handler);
    svr.Put(".*", handler);
    svr.set_pre_routing_handler([impl](const httplib::Request& req, httplib::Response& res) {
        t_trace = {std::chrono::steady_clock::now(), {}};
        if (HeadersWithinLimits(req, impl->options)) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        res.status = 431;
        res.set_header("Connection", "close");
        res.set_content(ErrorBody(431), "application/json; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
    });
    svr.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty()) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            res.set_content(ErrorBody(res.status), "application/json; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        }));
    svr.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            res.status = 500;
            res.set_content(ErrorBody(500), "application/json; charset=utf-8");
        });
    if (options.accessLog) {
        svr.set_logger([impl](const httplib::Request& req, const httplib::Response& res) {
            WriteAccessLine(*impl->options.accessLog, impl->logMutex, req, res);
        });
    }

    if (options.port == 0) {
        m_impl->port = svr.bind_to_any_port(options.host);
    } else {
        m_impl->port = svr.bind_to_port(options.host, options.port) ? options.port : -1;
    }
    if (m_impl->port <= 0) {
        throw std::runtime_error("No se pudo escuchar en " + options.host + ":" +
                                 std::to_string(options.port) +
                                 " (¿dirección en uso o sin permiso?).");
    }
}

HttpFront::~HttpFront() {
    Stop();
}

int HttpFront::Port() const {
    return m_impl->port;
}

bool HttpFront::Run() {
    return m_impl->server->listen_after_bind();
}

void HttpFront::Start() {
    if (m_impl->thread.joinable()) {
        return;
    }
    m_impl->finished = false;
    m_impl->thread = std::thread([impl = m_impl.get()] {
        impl->server->listen_after_bind();
        impl->finished = true;
    });
    // The server accepts only once its loop runs; waiting here lets a caller connect at once.
    while (!m_impl->server->is_running() && !m_impl->finished) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void HttpFront::Stop() {
    m_impl->server->stop();
    if (m_impl->thread.joinable() && m_impl->thread.get_id() != std::this_thread::get_id()) {
        m_impl->thread.join();
    }
}

} // namespace qgn::server
