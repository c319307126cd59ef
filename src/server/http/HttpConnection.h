#pragma once

#include "server/core/resources/Feeds.h"
#include "server/http/HttpFront.h"
#include "server/http/HttpRules.h"
#include "server/http/WorkerPool.h"

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/range/iterator_range.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/socket.h>

namespace qgn::server::http_front {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace http = boost::beast::http;

// What every connection needs of the front that owns it.
class FrontShared {
public:
    virtual ~FrontShared() = default;
    virtual const HttpOptions& Options() const = 0;
    virtual Application& App() = 0;
    virtual WorkerPool& Workers() = 0;
    // The workers of logins (see HttpOptions::loginThreads).
    virtual WorkerPool& LoginWorkers() = 0;
    virtual bool Draining() const = 0;
    // One line of the access log; every piece that came from outside is escaped by the caller.
    virtual void Log(const std::string& peer, const std::string& what) = 0;
    virtual void Forget(const std::string& peer) = 0;
    // The replies waiting to be sent share one budget: false when this one does not fit now.
    virtual bool ReserveReply(std::size_t bytes) = 0;
    virtual void ReleaseReply(std::size_t bytes) = 0;
    // A request is in hand (from its last byte to its answer's), for the trim when idle.
    virtual void Busy(bool busy) = 0;
};

class ConnectionBase {
public:
    virtual ~ConnectionBase() = default;
    // From any thread: close now if no request is under way, else after its answer.
    virtual void Drain() = 0;
    // From any thread: close whatever is going on.
    virtual void Close() = 0;
    // Since when the connection waits for a whole request (a handshake, an idle keep-alive, a
    // head or body on its way); nothing while a request is in hand. Taking it leaves nothing,
    // so a connection is picked once to make room.
    virtual std::optional<std::chrono::steady_clock::time_point> Waiting() const = 0;
    virtual std::optional<std::chrono::steady_clock::time_point> TakeWaiting() = 0;
    // The address it is counted under.
    virtual const std::string& Peer() const = 0;
};

// Replies up to this size are always sent: what they hold is bounded by the connections, and a
// health check or a login must get through while long replies wait for their budget.
constexpr std::size_t kReplyBudgetFree = 64 * 1024;

// Replies above this size are followed by a trim of the allocator, so that a burst of long
// replies gives its memory back instead of leaving it in the arenas of the workers.
constexpr std::size_t kTrimAfterBytes = 1024 * 1024;

// One client connection, plain or TLS. Every member is used on the connection's strand only; a
// request runs on the worker pool and its answer comes back to the strand.
template <class Stream>
class Connection : public ConnectionBase, public std::enable_shared_from_this<Connection<Stream>> {
public:
    Connection(FrontShared& front, Stream stream, std::string peer)
        : m_front(front), m_options(front.Options()), m_stream(std::move(stream)),
          m_deadline(m_stream.get_executor()), m_parkTimer(m_stream.get_executor()),
          m_peer(std::move(peer)), m_buffer(m_options.maxHeaderBytes + kReadSize) {
        MarkWaiting(true);
    }

    ~Connection() override { m_front.Forget(m_peer); }

    void Begin() {
        if constexpr (kTls) {
            m_phase = Phase::Handshake;
            Lowest().expires_after(std::chrono::seconds(m_options.firstByteTimeoutSeconds));
            m_stream.async_handshake(net::ssl::stream_base::server,
                                     [self = this->shared_from_this()](beast::error_code ec) {
                                         if (ec) {
                                             self->m_front.Log(self->m_peer,
                                                               "- - TLS " + ec.message());
                                             self->CloseNow();
                                             return;
                                         }
                                         self->ReadHead();
                                     });
        } else {
            ReadHead();
        }
    }

    void Drain() override {
        net::post(m_stream.get_executor(), [self = this->shared_from_this()] {
            self->m_draining = true;
            const Phase phase = self->m_phase;
            if (phase == Phase::Handshake || phase == Phase::Head) {
                self->CloseNow();
            } else if (phase == Phase::Parked && self->m_parked) {
                self->m_parked->request.endWait = true;
                self->Unpark(self->m_parkGeneration);
            }
        });
    }

    // While a request runs on a worker the stream is the worker's, so the close is left for it.
    void Close() override {
        net::post(m_stream.get_executor(), [self = this->shared_from_this()] {
            self->m_closeRequested = true;
            if (self->m_phase != Phase::Handling) {
                self->CloseNow();
            }
        });
    }

    const std::string& Peer() const override { return m_peer; }

    std::optional<std::chrono::steady_clock::time_point> Waiting() const override {
        const auto since = m_waitingSince.load();
        if (since == 0) {
            return std::nullopt;
        }
        return Clock::time_point(Clock::duration(since));
    }

    std::optional<std::chrono::steady_clock::time_point> TakeWaiting() override {
        const auto since = m_waitingSince.exchange(0);
        if (since == 0) {
            return std::nullopt;
        }
        return Clock::time_point(Clock::duration(since));
    }

private:
    using Clock = std::chrono::steady_clock;
    // What one read asks of the socket; the buffer holds a head at most and one read beyond it.
    static constexpr std::size_t kReadSize = 4096;
    static constexpr std::size_t kLingerBytes = 4 * 1024 * 1024;
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;
    enum class Phase { Handshake, Head, Body, Handling, Parked, Writing, Closed };
    struct Parked {
        Request request;
        bool keepAlive = true;
        unsigned version = 11;
    };

    static std::string_view View(beast::string_view text) { return {text.data(), text.size()}; }

    beast::tcp_stream& Lowest() { return beast::get_lowest_layer(m_stream); }

    // The next head: from what is already buffered (a pipelined request) or from the socket.
    void ReadHead() {
        m_phase = Phase::Head;
        if (m_draining) {
            CloseNow();
            return;
        }
        m_headStarted = false;
        m_method.clear();
        m_target.clear();
        m_path.clear();
        MarkWaiting(true);
        if (m_buffer.size() == 0) {
            // Until its first byte a connection is idle, and is closed without a word.
            Lowest().expires_after(std::chrono::seconds(
                m_requests == 0 ? m_options.firstByteTimeoutSeconds : m_options.keepAliveSeconds));
        } else {
            StartHeadClock();
        }
        OnHeadBytes();
    }

    void StartHeadClock() {
        if (!m_headStarted) {
            m_headStarted = true;
            Lowest().expires_never();
            ArmDeadline(m_options.headTimeoutSeconds);
        }
    }

    // The head's and the body's deadlines are the connection's own timer rather than the
    // stream's, since the stream's closes the socket as it fires and the client would never see
    // its 408. Re-arming or cancelling makes an earlier wait's end count for nothing.
    void ArmDeadline(int seconds) {
        m_expired = false;
        const unsigned generation = ++m_deadlineGeneration;
        m_deadline.expires_after(std::chrono::seconds(seconds));
        m_deadline.async_wait([self = this->shared_from_this(), generation](beast::error_code ec) {
            if (ec || generation != self->m_deadlineGeneration) {
                return;
            }
            self->m_expired = true;
            self->Lowest().cancel();
        });
    }

    void CancelDeadline() {
        ++m_deadlineGeneration;
        m_deadline.cancel();
    }

    void MarkWaiting(bool waiting) {
        m_waitingSince = waiting ? Clock::now().time_since_epoch().count() : 0;
    }

    void OnHeadBytes() {
        const auto data = m_buffer.cdata();
        const std::string_view bytes(static_cast<const char*>(data.data()), data.size());
        const http_rules::HeadScan scan =
            http_rules::ScanHead(bytes, m_options.maxHeaderBytes, m_options.maxHeaderLines);
        switch (scan.state) {
        case http_rules::HeadState::Malformed:
            Refuse(400, "cabecera mal formada");
            return;
        case http_rules::HeadState::TooLarge:
            Refuse(431, "cabecera demasiado larga");
            return;
        case http_rules::HeadState::Complete:
            ParseHead(scan.length);
            return;
        case http_rules::HeadState::Incomplete:
            break;
        }
        m_stream.async_read_some(
            m_buffer.prepare(kReadSize),
            [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                if (ec) {
                    self->EndedInHead();
                    return;
                }
                self->m_buffer.commit(n);
                self->StartHeadClock();
                self->OnHeadBytes();
            });
    }

    // The read ended with an error: the deadline's (it cancels the read), the client's close, or
    // a drain.
    void EndedInHead() {
        if (m_expired && m_headStarted) {
            Refuse(408, "cabecera incompleta en el plazo");
            return;
        }
        // A kept-alive connection that the client closed or left idle: nothing to say.
        CloseNow();
    }

    void ParseHead(std::size_t length) {
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(m_options.maxHeaderBytes + 1));
        m_parser->body_limit(m_options.maxBodyBytes);
        beast::error_code ec;
        m_parser->put(net::buffer(m_buffer.cdata().data(), length), ec);
        m_buffer.consume(length);
        // The request line is stored as soon as it is read, before the checks of the fields (a
        // length over the limit among them), so that a refusal's log line names the request.
        m_method = std::string(m_parser->get().method_string());
        m_target = std::string(m_parser->get().target());
        if (ec == http::error::body_limit) {
            // The parser weighs a declared length against the limit as soon as the head is in.
            Refuse(413, "cuerpo demasiado grande");
            return;
        }
        if (ec || !m_parser->is_header_done()) {
            Refuse(400, "cabecera no válida: " + ec.message());
            return;
        }
        const auto& head = m_parser->get();
        http_rules::HeadFacts facts;
        facts.method = m_method;
        facts.hostFields = head.count(http::field::host);
        facts.host = View(head[http::field::host]);
        facts.lengthFields = head.count(http::field::content_length);
        facts.length = View(head[http::field::content_length]);
        facts.codingFields = head.count(http::field::transfer_encoding);
        facts.coding = View(head[http::field::transfer_encoding]);
        facts.contentType = View(head[http::field::content_type]);
        const http_rules::Refusal refusal = http_rules::CheckHead(facts, m_options.maxBodyBytes);
        if (refusal.status != 0) {
            Refuse(refusal.status, refusal.reason);
            return;
        }
        const std::optional<std::string> path = http_rules::DecodePath(m_target);
        if (!path) {
            Refuse(400, "ruta no válida");
            return;
        }
        m_path = *path;
        if (http_rules::HasControl(m_path)) {
            Refuse(400, "ruta con caracteres de control");
            return;
        }
        if (m_parser->is_done()) {
            Dispatch();
            return;
        }
        m_phase = Phase::Body;
        m_bodyWireBytes = 0;
        ArmDeadline(m_options.bodyTimeoutSeconds);
        if (http_rules::ExpectsContinue(View(head[http::field::expect])) && head.version() == 11) {
            // The client waits for this before it sends the body it announced.
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            net::async_write(
                m_stream, net::buffer(kContinue.data(), kContinue.size()),
                [self = this->shared_from_this()](beast::error_code writeEc, std::size_t) {
                    if (writeEc) {
                        self->OnBody(writeEc);
                        return;
                    }
                    self->ReadBody();
                });
            return;
        }
        ReadBody();
    }

    // A piece at a time, so that everything the body brings besides its payload (chunk lines,
    // their extensions, the trailer) is weighed as it comes: the buffer never holds more than a
    // head's worth, and the wire bytes of the whole body are bounded by the body's limit plus a
    // head's worth for its framing.
    void ReadBody() {
        http::async_read_some(
            m_stream, m_buffer, *m_parser,
            [self = this->shared_from_this()](beast::error_code ec, std::size_t used) {
                self->m_bodyWireBytes += used;
                if (!ec && self->m_bodyWireBytes >
                               self->m_options.maxBodyBytes + self->m_options.maxHeaderBytes) {
                    self->Refuse(413, "cuerpo y su troceado demasiado grandes");
                    return;
                }
                if (!ec && !self->m_parser->is_done()) {
                    self->ReadBody();
                    return;
                }
                self->OnBody(ec);
            });
    }

    void OnBody(beast::error_code ec) {
        if (!ec) {
            Dispatch();
        } else if (ec == http::error::body_limit) {
            Refuse(413, "cuerpo demasiado grande");
        } else if (ec == http::error::buffer_overflow || ec == http::error::header_limit) {
            Refuse(431, "línea de trozo o cola del cuerpo demasiado larga");
        } else if (m_expired) {
            Refuse(408, "cuerpo incompleto en el plazo");
        } else if (ec == http::error::end_of_stream || ec == net::error::eof ||
                   ec == net::error::connection_reset || ec == net::error::operation_aborted) {
            m_front.Log(m_peer, LogRequestPart() + " - 0 cerrada durante el cuerpo");
            CloseNow();
        } else {
            Refuse(400, "cuerpo mal formado: " + ec.message());
        }
    }

    void Dispatch() {
        m_phase = Phase::Handling;
        CancelDeadline();
        MarkWaiting(false);
        m_front.Busy(true);
        ++m_requests;
        auto message = m_parser->release();
        Request request;
        request.method = m_method;
        request.path = m_path;
        request.body = std::move(message.body());
        request.authorization = std::string(message[http::field::authorization]);
        request.ifNoneMatch = std::string(message[http::field::if_none_match]);
        request.ifModifiedSince = std::string(message[http::field::if_modified_since]);
        // A proxy may add its own line instead of extending the list; read as one list, the
        // right-most address stays the one the nearest proxy wrote.
        for (const auto& field :
             boost::make_iterator_range(message.equal_range("X-Forwarded-For"))) {
            if (!request.forwardedFor.empty()) {
                request.forwardedFor += ", ";
            }
            request.forwardedFor += std::string(field.value());
        }
        request.peer = m_peer;
        // A change feed's wait is held here, on the strand, not on a worker.
        request.parks = true;
        if (const std::size_t mark = m_target.find('?'); mark != std::string::npos) {
            request.query = m_target.substr(mark + 1);
        }
        m_parser.reset();
        const bool keepAlive = message.keep_alive();
        const unsigned version = message.version();
        // The stream's clock is off while the request runs: the worker's time is not the
        // client's to answer for.
        Lowest().expires_never();
        m_received = Clock::now();
        // A refused login is answered late on a timer of this connection, not by a sleeping
        // worker.
        request.answersLate = true;
        Run(std::move(request), keepAlive, version);
    }

    void Run(Request request, bool keepAlive, unsigned version) {
        const bool login = IsLogin(request);
        WorkerPool& workers = login ? m_front.LoginWorkers() : m_front.Workers();
        workers.Submit(
            [self = this->shared_from_this(), request = std::move(request), keepAlive, version,
             login, &workers]() mutable {
                if (!login) {
                    self->m_lastWorker = workers.Current();
                }
                Response response;
                try {
                    response = self->m_front.App().Handle(request);
                } catch (const std::exception&) {
                    response = {500, http_rules::ErrorBody(500), {}, 0};
                }
                self->m_user = http_rules::EscapeForLog(response.user);
                // The answer starts from the worker: nothing else touches the stream while a
                // request runs (Drain and Close only leave word, see there), and the write's
                // completion comes back on the strand. Posting it to an I/O thread first cost one
                // more thread wake-up per request, a good part of the front's time on a busy
                // machine. What is left (starting the write) never waits, and the client may have
                // its next request in before this worker is idle again: that request should wait
                // for this worker, whose database connection has its cache warm, rather than go to
                // another.
                workers.Finishing();
                self->m_front.Busy(false);
                if (self->m_closeRequested) {
                    net::post(self->m_stream.get_executor(), [self] { self->CloseNow(); });
                    return;
                }
                if (response.wait) {
                    request.wait = std::move(response.wait);
                    net::post(self->m_stream.get_executor(),
                              [self, request = std::move(request), keepAlive, version]() mutable {
                                  self->Park(std::move(request), keepAlive, version);
                              });
                    return;
                }
                self->m_replyType = std::move(response.contentType);
                self->m_replyHeaders = std::move(response.headers);
                if (response.delayMs > 0) {
                    self->WriteLater(response.delayMs, response.status, std::move(response.body),
                                     keepAlive, version);
                    return;
                }
                self->Write(response.status, std::move(response.body), keepAlive, version, {});
            },
            login ? WorkerPool::kAny : m_lastWorker.load());
    }

    // A change feed's wait: the request is kept, with neither a worker nor a database
    // connection, until word of a change or the wait's next look, and is then run again. The
    // connection costs what an idle one does meanwhile.
    void Park(Request request, bool keepAlive, unsigned version) {
        if (m_phase == Phase::Closed) {
            return;
        }
        if (m_closeRequested) {
            CloseNow();
            return;
        }
        m_phase = Phase::Parked;
        m_parked.emplace(Parked{std::move(request), keepAlive, version});
        const unsigned generation = ++m_parkGeneration;
        m_parkTimer.expires_at(m_parked->request.wait->NextLook());
        m_parkTimer.async_wait([self = this->shared_from_this(), generation](beast::error_code ec) {
            if (!ec) {
                self->Unpark(generation);
            }
        });
        std::weak_ptr<Connection> weak = this->shared_from_this();
        m_parked->request.wait->Arm([weak, generation] {
            if (auto self = weak.lock()) {
                net::post(self->m_stream.get_executor(),
                          [self, generation] { self->Unpark(generation); });
            }
        });
        if (m_draining || m_front.Draining()) {
            m_parked->request.endWait = true;
            Unpark(generation);
            return;
        }
        WatchWhileParked(generation);
    }

    // A client that goes away while its request is held ends the wait with it, so that the wait's
    // place and the connection are freed at once rather than at the wait's end. Only readiness is
    // awaited, nothing is read: bytes of a next request stay in the socket until the answer is
    // out, and only a peer's close (or a broken connection) counts.
    void WatchWhileParked(unsigned generation) {
        m_watching = true;
        Lowest().socket().async_wait(
            net::socket_base::wait_read,
            [self = this->shared_from_this(), generation](beast::error_code ec) {
                self->m_watching = false;
                if (ec || self->m_phase != Phase::Parked || generation != self->m_parkGeneration) {
                    return;
                }
                char byte = 0;
                const ssize_t got = ::recv(self->Lowest().socket().native_handle(), &byte, 1,
                                           MSG_PEEK | MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    self->CloseNow();
                }
            });
    }

    // On the strand: the held request runs again (its wait may be over, or may be held anew).
    void Unpark(unsigned generation) {
        if (m_phase != Phase::Parked || generation != m_parkGeneration || !m_parked) {
            return;
        }
        ++m_parkGeneration;
        m_parkTimer.cancel();
        if (m_watching) {
            beast::error_code ignored;
            Lowest().socket().cancel(ignored);
        }
        m_parked->request.wait->Disarm();
        Parked parked = std::move(*m_parked);
        m_parked.reset();
        m_phase = Phase::Handling;
        m_front.Busy(true);
        Run(std::move(parked.request), parked.keepAlive, parked.version);
    }

    // The reply after a wait on the connection's strand; the request still counts as under way
    // meanwhile, so a close asked for during the wait is done when it ends.
    void WriteLater(int delayMs, int status, std::string body, bool keepAlive, unsigned version) {
        net::post(m_stream.get_executor(), [self = this->shared_from_this(), delayMs, status,
                                            body = std::move(body), keepAlive, version]() mutable {
            self->m_wait.emplace(self->m_stream.get_executor());
            self->m_wait->expires_after(std::chrono::milliseconds(delayMs));
            self->m_wait->async_wait([self, status, body = std::move(body), keepAlive,
                                      version](beast::error_code) mutable {
                self->m_wait.reset();
                if (self->m_closeRequested) {
                    self->CloseNow();
                    return;
                }
                self->Write(status, std::move(body), keepAlive, version, {});
            });
        });
    }

    // The reply, then the next request or the close.
    void Write(int status, std::string body, bool keepAlive, unsigned version, std::string note) {
        if (m_phase == Phase::Closed) {
            return;
        }
        m_phase = Phase::Writing;
        MarkWaiting(false);
        std::size_t reserved = 0;
        if (body.size() > kReplyBudgetFree) {
            if (m_front.ReserveReply(body.size())) {
                reserved = body.size();
            } else {
                note = "respuestas por enviar sobre su presupuesto (" +
                       std::to_string(body.size()) + " bytes)";
                status = 503;
                body = http_rules::ErrorBody(503, http_rules::kRepliesBusy);
            }
        }
        // A 304 carries no body and no length; a client that does not know a 304 has no body
        // reads one until the close, so the connection ends with it rather than leave such a
        // client waiting out the keep-alive. Feeds are read a few times a day: nothing is lost.
        const bool again = status != 304 && keepAlive && !m_draining && !m_front.Draining() &&
                           m_requests < m_options.maxRequestsPerConnection;
        m_reply.emplace(static_cast<http::status>(status), version);
        if (status != 304) {
            m_reply->set(http::field::content_type,
                         m_replyType.empty() ? "application/json; charset=utf-8" : m_replyType);
        }
        for (const auto& [name, value] : m_replyHeaders) {
            m_reply->set(name, value);
        }
        m_replyType.clear();
        m_replyHeaders.clear();
        m_reply->keep_alive(again);
        const std::size_t length = body.size();
        // A 304 has no body; HEAD gets the head of the GET, its length included, without it.
        if (status != 304) {
            m_reply->body() = m_method == "HEAD" ? std::string() : std::move(body);
            m_reply->prepare_payload();
            if (m_method == "HEAD") {
                m_reply->content_length(length);
            }
        }
        Lowest().expires_after(std::chrono::seconds(m_options.writeTimeoutSeconds));
        http::async_write(m_stream, *m_reply,
                          [self = this->shared_from_this(), again, status, reserved,
                           note = std::move(note)](beast::error_code ec, std::size_t) {
                              const std::size_t size = self->m_reply->body().size();
                              self->m_front.Log(self->m_peer,
                                                self->LogRequestPart() + " " +
                                                    std::to_string(status) + " " +
                                                    std::to_string(size) + self->Timing() +
                                                    (note.empty() ? "" : " " + note) +
                                                    (ec ? " (no se pudo enviar)" : ""));
                              self->m_reply.reset();
                              self->m_front.ReleaseReply(reserved);
                              if (size >= kTrimAfterBytes) {
                                  ::malloc_trim(0);
                              }
                              if (!ec && !again && self->m_refused) {
                                  self->Linger();
                                  return;
                              }
                              if (ec || !again) {
                                  self->CloseNow();
                                  return;
                              }
                              self->ReadHead();
                          });
    }

    // A request the front answers itself (the reason is the front's own text, never the
    // client's); the connection closes after it, since what follows
    // its head cannot be trusted to be the next request.
    void Refuse(int status, const std::string& reason) {
        m_parser.reset();
        m_refused = true;
        CancelDeadline();
        m_replyType.clear();
        m_replyHeaders.clear();
        Write(status, http_rules::ErrorBody(status), false, 11, reason);
    }

    // The user the application named, and how long the request was in the server, from its last
    // byte to the last byte of its answer; a refusal of the front has neither.
    std::string Timing() {
        std::string text = " user=" + (m_user.empty() ? std::string("-") : m_user);
        m_user.clear();
        if (m_received == Clock::time_point{}) {
            return text + " -";
        }
        const auto total = Clock::now() - m_received;
        m_received = {};
        char millis[32];
        std::snprintf(millis, sizeof millis, " %.1fms",
                      std::chrono::duration<double, std::milli>(total).count());
        return text + millis;
    }

    // A method is a short word and a path rarely longer than a hundred bytes; what is longer
    // is cut in the log (see EscapeForLog).
    static constexpr std::size_t kLoggedMethodBytes = 16;
    static constexpr std::size_t kLoggedPathBytes = 256;

    std::string LogRequestPart() const {
        if (m_method.empty()) {
            return "- -";
        }
        // A feed's token opens the feed: it is never written, whether it came in a decoded path
        // or in a target that could not be decoded.
        return http_rules::EscapeForLog(m_method, kLoggedMethodBytes) + " " +
               http_rules::EscapeForLog(feeds::PathForLog(m_path.empty() ? m_target : m_path),
                                        kLoggedPathBytes);
    }

    // A close with bytes of the client still unread sends a reset, which on the client's side
    // drops the answer it has not read yet; so after a refusal what the client goes on sending
    // is read and dropped for a moment (a second, a few MiB at most) once the answer is out.
    void Linger() {
        beast::error_code ignored;
        Lowest().socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
        Lowest().expires_after(std::chrono::seconds(1));
        m_lingered = 0;
        DropInput();
    }

    void DropInput() {
        m_buffer.consume(m_buffer.size());
        if (m_lingered > kLingerBytes) {
            CloseNow();
            return;
        }
        Lowest().async_read_some(
            m_buffer.prepare(kReadSize),
            [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                if (ec) {
                    self->CloseNow();
                    return;
                }
                self->m_buffer.commit(n);
                self->m_lingered += n;
                self->DropInput();
            });
    }

    void CloseNow() {
        if (m_phase == Phase::Closed) {
            return;
        }
        m_phase = Phase::Closed;
        CancelDeadline();
        MarkWaiting(false);
        ++m_parkGeneration;
        m_parkTimer.cancel();
        if (m_parked) {
            m_parked->request.wait->Disarm();
            m_parked.reset();
        }
        beast::error_code ignored;
        Lowest().socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
        Lowest().close();
    }

    FrontShared& m_front;
    const HttpOptions& m_options;
    Stream m_stream;
    net::steady_timer m_deadline;
    unsigned m_deadlineGeneration = 0;
    bool m_expired = false;
    net::steady_timer m_parkTimer;
    unsigned m_parkGeneration = 0;
    bool m_watching = false;
    std::optional<Parked> m_parked;
    std::string m_peer;
    beast::flat_buffer m_buffer;
    std::size_t m_bodyWireBytes = 0;
    bool m_refused = false;
    std::size_t m_lingered = 0;
    std::atomic<Clock::rep> m_waitingSince{0};
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::optional<http::response<http::string_body>> m_reply;
    std::optional<net::steady_timer> m_wait;
    std::string m_method;
    std::string m_target;
    // What the application's reply says besides JSON: its type and its fields.
    std::string m_replyType;
    std::vector<std::pair<std::string, std::string>> m_replyHeaders;
    std::string m_path;
    std::atomic<Phase> m_phase{Phase::Head};
    bool m_headStarted = false;
    std::atomic<bool> m_draining{false};
    std::atomic<bool> m_closeRequested{false};
    int m_requests = 0;
    // Written by the worker before it answers, read on the strand once the next request is in.
    std::atomic<int> m_lastWorker{WorkerPool::kAny};
    Clock::time_point m_received{};
    std::string m_user;
};

} // namespace qgn::server::http_front
