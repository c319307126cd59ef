// The HTTP front against the clients an adversary on the network would send: slow, ambiguous,
// pipelined, log-forging, many at once. Everything on 127.0.0.1 with short deadlines, so each
// case shows its end within seconds.
#include "RawConnection.h"
#include "ReliabilitySupport.h"
#include "ServerProcess.h"
#include "ServerWatch.h"
#include "server/http/HttpFront.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <vector>

namespace qgn::reliability {
namespace {

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

// Both deadlines go into the front's options in SetUp, and the slow-client test derives its upper
// bound from them, so a change here moves that bound too.
constexpr int kHeadSeconds = 2;
constexpr int kBodySeconds = 2;

// Works on the steady clock, so a change of the system time during a test cannot distort a
// measured wait.
long long MillisSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Each test gets a fresh database, application, log and running front, so the counts of log lines
// and the stopped front of one test do not reach the next.
class HostileHttp : public ::testing::Test {
protected:
    void SetUp() override {
        server::ServerConfig config = qv::testing::ConfigFor(m_db.Dsn());
        // A high failure bound and no delay keep the login throttling out of the times measured
        // here.
        config.loginMaxFailures = 1000;
        config.loginFailureDelayMs = 0;
        m_app = server::Application::Open(config);
        server::HttpOptions options;
        // Port 0 lets the system pick a free port; the tests read the real one through Port().
        options.port = 0;
        // Far fewer workers than the thirty slow connections of the first test: if each of those
        // held a worker, the ordinary clients beside them would have to wait.
        options.threads = 4;
        options.headTimeoutSeconds = kHeadSeconds;
        options.bodyTimeoutSeconds = kBodySeconds;
        // Some tests read until the server closes without having sent `Connection: close`; a short
        // idle time keeps that wait to about a second.
        options.keepAliveSeconds = 1;
        options.drainSeconds = 1;
        options.accessLog = &m_logStream;
        m_front = std::make_unique<server::HttpFront>(*m_app, options);
        m_front->Start();
    }
    // The log test has already stopped the front by the time this runs, so Stop has to bear a
    // second call.
    void TearDown() override { m_front->Stop(); }

    int Port() const { return m_front->Port(); }

    // One plain request over a fresh connection: its status and how long it took.
    std::pair<int, long long> Health() {
        // The clock starts before the connection is made, so time spent waiting to be accepted
        // counts as well.
        const auto start = Clock::now();
        RawConnection connection(Port(), 5);
        connection.Send("GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        return {connection.Read().status, MillisSince(start)};
    }

    // Members are destroyed in reverse order: the front goes before the log stream and sink it
    // writes to, and before the application and database it serves. Keep that order when adding
    // members.
    TestDatabase m_db{Engine::Sqlite};
    std::unique_ptr<server::Application> m_app;
    LogSink m_log;
    std::ostream m_logStream{&m_log};
    std::unique_ptr<server::HttpFront> m_front;
};

// `fields` must be empty or end in CRLF, since the CRLF added last is the blank line that closes
// the head. A Host line is always included, so a case that needs none has to spell out its bytes
// itself.
std::string Head(const std::string& requestLine, const std::string& fields) {
    return requestLine + "\r\nHost: 127.0.0.1\r\n" + fields + "\r\n";
}

// Forty connections that each try to hold the server in a different way, then other clients
// that must be answered promptly while they do; the trickling ones must be cut at the whole-head
// deadline, however often they send a byte.
TEST_F(HostileHttp, SlowClientsHoldNoWorkerAndMeetTheirDeadline) {
    std::atomic<bool> stop{false};
    // Counts the head and body tricklers whose connection the server closed, ten of each; the
    // silent connections are not counted.
    std::atomic<int> trickleCut{0};
    std::vector<std::thread> attackers;
    const auto started = Clock::now();
    std::atomic<long long> slowestCut{0};
    // Each round opens three connections: one trickling a head, one trickling a body and one
    // sending nothing.
    for (int i = 0; i < 10; ++i) {
        // A head one byte at a time.
        attackers.emplace_back([&, i] {
            RawConnection connection(Port(), 10);
            // The blank line that would end the head is never sent, and 400 letters at one per 100
            // ms take 40 s, so a close within a few seconds can only be the server's doing.
            const std::string head = "POST /v1/session HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Relleno-" +
                                     std::to_string(i) + ": " + std::string(400, 'a');
            for (char c : head) {
                // A failed send means the connection is already gone; the read below then settles
                // whether it was closed.
                if (stop || !connection.Send(std::string(1, c))) {
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            bool closed = false;
            connection.ReadToClose(closed);
            if (closed) {
                ++trickleCut;
                slowestCut = std::max<long long>(slowestCut, MillisSince(started));
            }
        });
        // A body one byte at a time.
        attackers.emplace_back([&] {
            RawConnection connection(Port(), 10);
            connection.Send("POST /v1/session HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                            "application/json\r\nContent-Length: 500\r\n\r\n");
            // At most 400 of the 500 declared bytes are sent, over 40 s, so the body never becomes
            // complete and only the deadline can end the wait.
            for (int b = 0; b < 400 && !stop; ++b) {
                if (!connection.Send(" ")) {
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            bool closed = false;
            connection.ReadToClose(closed);
            if (closed) {
                ++trickleCut;
                slowestCut = std::max<long long>(slowestCut, MillisSince(started));
            }
        });
        // Nothing at all.
        attackers.emplace_back([&] {
            // Its result is not checked: it is here to occupy the server with a connection that
            // has not begun a request.
            RawConnection connection(Port(), 10);
            bool closed = false;
            connection.ReadToClose(closed);
        });
    }
    // A huge declared body with none behind it, and a POST with no length: both answered at once.
    for (const auto& [bytes, status] : std::vector<std::pair<std::string, int>>{
             {Head("POST /v1/session HTTP/1.1",
                   "Content-Type: application/json\r\nContent-Length: 10485760\r\n"),
              413},
             {Head("POST /v1/session HTTP/1.1", "Content-Type: application/json\r\n"), 411}}) {
        // Neither request sends a body, so the answer has to come from the head alone. A server
        // that waited for the declared 10485760 bytes would answer only at its two-second body
        // deadline and miss the one-second bound.
        const auto start = Clock::now();
        RawConnection connection(Port(), 5);
        connection.Send(bytes);
        EXPECT_EQ(connection.Read().status, status);
        EXPECT_LT(MillisSince(start), 1000);
    }
    // Gives the slow connections time to be established before the ordinary ones are measured,
    // while staying well short of the two-second deadlines.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    long long slowest = 0;
    for (int i = 0; i < 20; ++i) {
        const auto [status, ms] = Health();
        EXPECT_EQ(status, 200);
        slowest = std::max(slowest, ms);
    }
    // Health is a bare GET; a login also needs its body read and the user looked up, so it shows
    // that full requests get through as well.
    EXPECT_FALSE(Client(Port(), 5).Login("USU1").empty());
    EXPECT_LT(slowest, 1000) << "un cliente normal esperó " << slowest << " ms";
    std::printf("[ figures ] slowest answer beside 30 slow connections: %lld ms\n", slowest);

    // The joins come before the counters are read, so each trickler has recorded its cut by then.
    for (std::thread& t : attackers) {
        t.join();
    }
    stop = true;
    EXPECT_EQ(trickleCut.load(), 20) << "a trickling client kept its connection";
    // Each trickler started within the first second; its whole deadline ends it, not its bytes.
    EXPECT_LT(slowestCut.load(), (kHeadSeconds + kBodySeconds + 3) * 1000);
}

struct FramingCase {
    const char* name;
    // A std::string, because one case carries a NUL inside a header value and must be sent in
    // full.
    std::string bytes;
    int status;
};

// The cases without a Host line or with bare line feeds are written out whole, because Head would
// add a Host and CRLF endings; `two_hosts` relies on that added Host as the first of its pair.
// 18446744073709551616 is 2 to the 64th, one more than an unsigned 64-bit integer can hold, so a
// parser that wrapped around would read it as 0.
std::vector<FramingCase> FramingCases() {
    const std::string json = "Content-Type: application/json\r\n";
    const std::string login = R"({"user":"USU1","password":"x"})";
    // Adds a valid JSON content type, so that a refusal is about the framing under test and not a
    // 415 for the type.
    const auto post = [&](const std::string& fields, const std::string& body) {
        return Head("POST /v1/session HTTP/1.1", json + fields) + body;
    };
    return {
        {"get_with_body", Head("GET /v1/health HTTP/1.1", "Content-Length: 5\r\n") + "hello", 400},
        {"get_chunked",
         Head("GET /v1/health HTTP/1.1", "Transfer-Encoding: chunked\r\n") + "0\r\n\r\n", 400},
        {"delete_with_body", Head("DELETE /v1/session HTTP/1.1", "Content-Length: 2\r\n") + "{}",
         400},
        {"two_lengths", post("Content-Length: 2\r\nContent-Length: 10\r\n", "{}"), 400},
        {"same_length_twice", post("Content-Length: 2\r\nContent-Length: 2\r\n", "{}"), 400},
        {"length_list", post("Content-Length: 2, 10\r\n", "{}"), 400},
        {"length_plus", post("Content-Length: +2\r\n", "{}"), 400},
        {"length_hex", post("Content-Length: 0x2\r\n", "{}"), 400},
        {"length_trailing_text", post("Content-Length: 2abc\r\n", "{}"), 400},
        {"length_negative", post("Content-Length: -1\r\n", "{}"), 400},
        {"length_past_64_bits", post("Content-Length: 18446744073709551616\r\n", "{}"), 400},
        {"space_before_colon", post("Content-Length : 2\r\n", "{}"), 400},
        {"length_and_chunked",
         post("Content-Length: 2\r\nTransfer-Encoding: chunked\r\n", "2\r\n{}\r\n0\r\n\r\n"), 400},
        {"xchunked", post("Transfer-Encoding: xchunked\r\n", "2\r\n{}\r\n0\r\n\r\n"), 400},
        {"identity", post("Transfer-Encoding: identity\r\n", "{}"), 400},
        {"chunked_with_parameter", post("Transfer-Encoding: chunked;q=1\r\n", "0\r\n\r\n"), 400},
        {"two_codings", post("Transfer-Encoding: gzip, chunked\r\n", "0\r\n\r\n"), 400},
        {"chunked_twice",
         post("Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n"), 400},
        {"folded_line", post("X-Plegada: uno\r\n dos\r\nContent-Length: 2\r\n", "{}"), 400},
        {"nul_in_a_value", post("X-Nulo: a\0b\r\nContent-Length: 2\r\n"s, "{}"), 400},
        {"bare_line_feed", "GET /v1/health HTTP/1.1\nHost: 127.0.0.1\n\n", 400},
        {"no_host", "GET /v1/health HTTP/1.1\r\n\r\n", 400},
        {"two_hosts", Head("GET /v1/health HTTP/1.1", "Host: otro\r\n"), 400},
        {"post_without_length", post("", ""), 411},
        {"text_plain",
         Head("POST /v1/session HTTP/1.1", "Content-Type: text/plain\r\n"
                                           "Content-Length: " +
                                               std::to_string(login.size()) + "\r\n") +
             login,
         415},
        {"form",
         Head("POST /v1/session HTTP/1.1",
              "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 6\r\n") +
             "user=x",
         415},
        {"no_content_type", Head("POST /v1/session HTTP/1.1", "Content-Length: 2\r\n") + "{}", 415},
        {"control_in_decoded_path", Head("GET /v1/health%0A HTTP/1.1", ""), 400},
        {"options_preflight", Head("OPTIONS /v1/session HTTP/1.1", "Origin: http://x\r\n"), 405},
    };
}

// Each shape is refused with its status and the connection closed at once, so nothing after it
// is ever read as a request.
TEST_F(HostileHttp, EveryAmbiguousFramingIsRefusedAndTheConnectionClosed) {
    // A fresh connection for each case, because the one before must have been closed.
    for (const FramingCase& framing : FramingCases()) {
        SCOPED_TRACE(framing.name);
        const auto start = Clock::now();
        RawConnection connection(Port(), 5);
        connection.Send(framing.bytes);
        bool closed = false;
        const std::string raw = connection.ReadToClose(closed);
        EXPECT_EQ(RawConnection::StatusOf(raw), framing.status) << raw.substr(0, 200);
        EXPECT_TRUE(closed) << "la conexión siguió abierta";
        // One second is below the head and body deadlines, so this tells a refusal on sight from a
        // connection that merely timed out.
        EXPECT_LT(MillisSince(start), 1000);
        // With no such header in the answer, a browser gets no leave to call across origins, the
        // OPTIONS preflight included.
        EXPECT_EQ(raw.find("Access-Control"), std::string::npos);
    }
    // The front must still serve others after the whole series of refusals.
    EXPECT_EQ(Health().first, 200);
}

// What a proxy in front might forward as one request while this server, read another way, would
// find a second one inside it: whatever the shape, one answer at most comes back.
TEST_F(HostileHttp, NoSmuggledSecondRequestIsEverAnswered) {
    // A complete request that would be answered 200 if the server ever took it for one of its own.
    const std::string inner = Head("GET /v1/health HTTP/1.1", "");
    const std::string json = "Content-Type: application/json\r\n";
    const std::string sizeHex = [&] {
        char text[16];
        // Chunk sizes are written in hexadecimal without a prefix: the 44 bytes of `inner` give
        // "2c".
        std::snprintf(text, sizeof text, "%zx", inner.size());
        return std::string(text);
    }();
    // In `chunked_and_length` the two framings agree on where the body ends: 2 for "2c", 2 for its
    // CRLF, 44 for `inner` and 7 for the CRLF, the zero chunk and the final blank line make a
    // length of 55. It must be refused for carrying both headers, not for a mismatch. Keep the sum
    // in step with the bytes if either changes.
    const std::vector<std::pair<const char*, std::string>> pairs = {
        {"get_body_is_a_request", Head("GET /v1/health HTTP/1.1",
                                       "Content-Length: " + std::to_string(inner.size()) + "\r\n") +
                                      inner},
        {"length_and_chunked",
         Head("POST /v1/session HTTP/1.1", json + "Content-Length: 4\r\nTransfer-Encoding: "
                                                  "chunked\r\n") +
             "0\r\n\r\n" + inner},
        {"chunked_and_length",
         Head("POST /v1/session HTTP/1.1",
              json + "Transfer-Encoding: chunked\r\nContent-Length: " +
                  std::to_string(sizeHex.size() + 2 + inner.size() + 7) + "\r\n") +
             sizeHex + "\r\n" + inner + "\r\n0\r\n\r\n"},
        {"two_lengths",
         Head("POST /v1/session HTTP/1.1", json + "Content-Length: 0\r\nContent-Length: " +
                                               std::to_string(inner.size()) + "\r\n") +
             inner},
        {"obfuscated_coding",
         Head("POST /v1/session HTTP/1.1", json + "Transfer-Encoding: xchunked\r\n") + "0\r\n\r\n" +
             inner},
        {"folded_coding", Head("POST /v1/session HTTP/1.1",
                               json + "Content-Length: " + std::to_string(inner.size()) +
                                   "\r\nTransfer-Encoding:\r\n chunked\r\n") +
                              inner},
    };
    for (const auto& [name, bytes] : pairs) {
        SCOPED_TRACE(name);
        RawConnection connection(Port(), 5);
        connection.Send(bytes);
        bool closed = false;
        const std::string raw = connection.ReadToClose(closed);
        std::size_t answers = 0;
        // Counts status lines in the whole reply; a second one would mean that the inner bytes
        // were answered as a request.
        for (std::size_t at = raw.find("HTTP/1."); at != std::string::npos;
             at = raw.find("HTTP/1.", at + 1)) {
            ++answers;
        }
        // A close without an answer passes too; what matters is that there are not two.
        EXPECT_LE(answers, 1u) << raw;
        // The count alone would miss a lone answer to the inner request, which would be a 200.
        EXPECT_EQ(raw.find(" 200 "), std::string::npos) << raw;
        EXPECT_TRUE(closed);
    }
}

// Three requests in one segment get three answers, in the order asked.
TEST_F(HostileHttp, PipelinedRequestsAreAnsweredInOrder) {
    const std::string login = R"({"alias":"principal","user":"USU1","password":")"s +
                              TestDatabase::kServerPassword + "\"}";
    RawConnection connection(Port(), 5);
    // Only the last request asks for the connection to be closed, so the first two must leave it
    // open, and the read below ends once the third is answered.
    connection.Send(
        Head("GET /v1/health HTTP/1.1", "") +
        Head("POST /v1/session HTTP/1.1", "Content-Type: application/json\r\nContent-Length: " +
                                              std::to_string(login.size()) + "\r\n") +
        login + Head("GET /v1/nada HTTP/1.1", "Connection: close\r\n"));
    bool closed = false;
    const std::string raw = connection.ReadToClose(closed);
    std::vector<int> statuses;
    for (std::size_t at = raw.find("HTTP/1.1 "); at != std::string::npos;
         at = raw.find("HTTP/1.1 ", at + 1)) {
        // "HTTP/1.1 " is nine characters long, so the number starts at `at + 9`, and atoi stops at
        // the space after it: "HTTP/1.1 404 ..." gives 404.
        statuses.push_back(std::atoi(raw.c_str() + at + 9));
    }
    // Three different requests, yet two of them share a 200; the 404 for the unknown path must
    // come last.
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 404})) << raw;
    // The token shows that the second answer is the login's, and so that its body was separated
    // correctly from the request behind it.
    EXPECT_NE(raw.find("\"token\""), std::string::npos);
    EXPECT_TRUE(closed);
}

// Every control byte, escaped in the path and sent raw where the parser lets it through, comes
// out of the log as text: one line per request, each with its time and the peer.
TEST_F(HostileHttp, TheLogEscapesEveryControlCharacterAndNamesThePeer) {
    // Kept in step with each request sent, 32 + 3 + 1 = 36 in all, to compare with the number of
    // log lines.
    int requests = 0;
    for (int c = 0; c < 0x20; ++c) {
        char escape[8];
        // Two hexadecimal digits, zero padded: 10 becomes "%0A", which a decoded path turns into a
        // line feed.
        std::snprintf(escape, sizeof escape, "%%%02X", c);
        RawConnection connection(Port(), 5);
        connection.Send(Head("GET /v1/x" + std::string(escape) + "y HTTP/1.1", ""));
        bool closed = false;
        // Waiting for the close means the server has dealt with this request before the next one
        // is sent.
        connection.ReadToClose(closed);
        ++requests;
    }
    // DEL, a terminal's clear-screen sequence, and a line break followed by text that looks like
    // the start of a new log entry.
    for (const std::string path : {"/v1/x%7Fy", "/v1/x%1B[2Jy", "/v1/x%0D%0A2026-01-01 forged"}) {
        RawConnection connection(Port(), 5);
        connection.Send(Head("GET " + path + " HTTP/1.1", ""));
        bool closed = false;
        connection.ReadToClose(closed);
        ++requests;
    }
    {
        RawConnection connection(Port(), 5);
        // Here the escape byte travels raw in a header value instead of percent-encoded in the
        // path.
        connection.Send("GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nX: \x1b[31m\r\n\r\n");
        bool closed = false;
        connection.ReadToClose(closed);
        ++requests;
    }
    // The log is counted only after the front has stopped, so that no line is still to come.
    m_front->Stop();
    const std::string log = m_log.Text();
    std::size_t lines = 0;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        ++lines;
        for (const char c : line) {
            // The cast matters where char is signed: a byte of 0x80 or more would be negative
            // there and pass for a control character.
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                << "byte " << int(c) << " in: " << line;
        }
        EXPECT_NE(line.find(" 127.0.0.1 "), std::string::npos) << line;
        // rfind from position 0 matches only at the start of the line. The forged text may appear
        // inside an entry, but a line that begins with it would mean the encoded CRLF was written
        // out as a real line break.
        EXPECT_NE(line.rfind("2026-01-01 forged", 0), 0u) << line;
    }
    // More lines than requests would mean that one was split, fewer that one went unlogged.
    EXPECT_EQ(lines, static_cast<std::size_t>(requests)) << log;
    // The expected form is a backslash, an x and two digits as plain text, so the byte can still
    // be identified in the log.
    EXPECT_NE(log.find("/v1/x\\x1B[2Jy"), std::string::npos) << log;
}

TEST_F(HostileHttp, ASecondServerOnATakenPortIsRefused) {
    server::HttpOptions options;
    options.port = Port();
    // The throw is expected from the constructor, without a call to Start, so a taken port shows
    // before the second front serves anything.
    EXPECT_THROW(server::HttpFront(*m_app, options), std::runtime_error);
    // The failed attempt must leave the first front serving on its port.
    EXPECT_EQ(Health().first, 200);
}

// Sixty-four clients connecting in the same instant all wait in the listen queue instead of
// being retried by the kernel a second later.
TEST_F(HostileHttp, ABurstOfSixtyFourConnectionsIsServedWithinASecond) {
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    std::atomic<long long> slowest{0};
    std::atomic<bool> go{false};
    for (int i = 0; i < 64; ++i) {
        clients.emplace_back([&] {
            // The threads spin here until all 64 exist, so that their connections start together
            // and not spread over the time it takes to create them.
            while (!go) {
                std::this_thread::yield();
            }
            const auto [status, ms] = Health();
            if (status == 200) {
                ++answered;
            }
            long long seen = slowest;
            // Keeps the maximum without a lock: a failed exchange reloads `seen`, and the loop
            // ends once `ms` is no longer larger. If 90 is stored first, a thread holding 70 sees
            // 90 and gives up, so a smaller value cannot overwrite a larger one.
            while (ms > seen && !slowest.compare_exchange_weak(seen, ms)) {
            }
        });
    }
    go = true;
    for (std::thread& t : clients) {
        t.join();
    }
    EXPECT_EQ(answered.load(), 64);
    // Health times from before the connect, so a connection attempt that was dropped and retried a
    // second later would show up here.
    EXPECT_LT(slowest.load(), 1000);
    std::printf("[ figures ] 64 connections at once: slowest %lld ms\n", slowest.load());
}

TEST(HttpFrontBounds, SettingsOutOfRangeAreRefusedByName) {
    TestDatabase db(Engine::Sqlite);
    auto app = server::Application::Open(qv::testing::ConfigFor(db.Dsn()));
    struct Row {
        const char* name;
        // A plain function pointer is enough, because the lambdas below capture nothing.
        void (*set)(server::HttpOptions&);
    };
    // Each row spoils one setting and leaves the others at their defaults, so the error has to
    // name that one. The names are the spelling expected in the message, not that of the C++
    // fields.
    const Row rows[] = {
        {"threads", [](server::HttpOptions& o) { o.threads = 100000; }},
        {"threads", [](server::HttpOptions& o) { o.threads = 0; }},
        {"threads", [](server::HttpOptions& o) { o.threads = -1; }},
        {"io_threads", [](server::HttpOptions& o) { o.ioThreads = 0; }},
        {"max_connections", [](server::HttpOptions& o) { o.maxConnections = 0; }},
        {"head_timeout_seconds", [](server::HttpOptions& o) { o.headTimeoutSeconds = 0; }},
        {"max_body_bytes", [](server::HttpOptions& o) { o.maxBodyBytes = 0; }},
    };
    for (const Row& row : rows) {
        server::HttpOptions options;
        // A free port, so that a port in use cannot be the reason for the refusal.
        options.port = 0;
        row.set(options);
        try {
            server::HttpFront front(*app, options);
            // Records the failure without leaving the loop, so the remaining rows are still tried.
            ADD_FAILURE() << row.name << " was accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(row.name), std::string::npos) << error.what();
        }
    }
}

// The server process under SIGTERM while a client trickles its head and another waits on a
// kept-alive connection: it exits, with status 0, within its drain time.
TEST(HttpFrontProcess, SigtermEndsTheServerWithinTheDrainTimeWhileAClientTrickles) {
    TestDatabase db(Engine::Sqlite);
    qv::testing::TempDir dir;
    // The head and keep-alive limits of 60 s are far beyond the drain time of 2 s, so neither can
    // end the two connections first; only the shutdown can.
    ServerProcess server(qv::testing::ServerExe(), db.Dsn(), dir.File("server.log"),
                         {"--drain-seconds", "2", "--head-timeout", "60", "--keep-alive", "60"});
    ASSERT_GE(server.Start(), 0);
    std::atomic<bool> stop{false};
    std::thread trickler([&] {
        RawConnection connection(server.Port(), 10);
        // A thousand letters at one per 200 ms would take 200 s, so the head is still incomplete
        // when the signal arrives.
        const std::string head =
            "POST /v1/session HTTP/1.1\r\nHost: 127.0.0.1\r\nX: " + std::string(1000, 'a');
        for (char c : head) {
            if (stop || !connection.Send(std::string(1, c))) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    // The client stays in scope after its login, which leaves a connection with no request under
    // way during the shutdown.
    Client idle(server.Port(), 5);
    ASSERT_FALSE(idle.Login("USU1").empty());
    // Lets the trickler get some way into its head before the signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Waits up to 5 s, longer than the test accepts, so that a late exit is reported with its time
    // and not merely as a process still running.
    const int ms = server.Terminate(2000 + 3000);
    // Set before the join, so that the trickler leaves at its next byte at the latest.
    stop = true;
    trickler.join();
    EXPECT_GE(ms, 0) << "still running, or not a clean exit";
    // The drain time of 2000 ms plus 1500 ms for the process to wind up.
    EXPECT_LT(ms, 2000 + 1500);
    std::printf("[ figures ] SIGTERM to exit with a trickling client: %d ms\n", ms);
}

// Thirty-two hundred-year `days` replies at once: the process may grow while they are built,
// but gives the memory back once they are sent.
TEST(HttpFrontProcess, MemoryReturnsAfterThirtyTwoLongReplies) {
    TestDatabase db(Engine::Sqlite);
    qv::testing::TempDir dir;
    ServerProcess server(qv::testing::ServerExe(), db.Dsn(), dir.File("server.log"));
    ASSERT_GE(server.Start(), 0);
    Client setup(server.Port(), 30);
    const std::string token = setup.Login("USU1");
    ASSERT_FALSE(token.empty());
    ASSERT_EQ(setup
                  .Post("/v1/providers/DtsPGnTipca/apply",
                        {{"op", "insert"}, {"values", TipcaRow(1, 1, "BI", "GENERAL")}}, token)
                  .status,
              200);
    const json span = {{"cod_empr", 1},
                       {"ini_tipc", "BI"},
                       {"cod_tipc", 1},
                       {"from", "1950-01-01"},
                       {"to", "2049-12-31"}};
    ASSERT_EQ(setup.Post("/v1/workdays/days", span, token).status, 200);
    const long before = RssKib(server.Pid());
    std::atomic<long> peak{before};
    std::atomic<int> ok{0};
    std::atomic<bool> done{false};
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak.load(), RssKib(server.Pid()));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::vector<std::thread> clients;
    for (int i = 0; i < 32; ++i) {
        clients.emplace_back([&] {
            Client client(server.Port(), 60);
            if (client.Post("/v1/workdays/days", span, token).status == 200) {
                ++ok;
            }
        });
    }
    for (std::thread& t : clients) {
        t.join();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    done = true;
    sampler.join();
    const long after = RssKib(server.Pid());
    EXPECT_EQ(ok.load(), 32);
    std::printf("[ figures ] RSS before %ld KiB, peak %ld KiB, after %ld KiB\n", before,
                peak.load(), after);
    EXPECT_LT(after - before, 64 * 1024) << "memory kept after the burst";
    // The peak follows the number of workers and the allocator; what bounds it is that a reply
    // is built as its text, never as a tree ten times its size, so 32 of 3 MiB stay well under
    // the 400 MiB the trees took.
    EXPECT_LT(peak.load() - before, 200 * 1024);
}

} // namespace
} // namespace qgn::reliability
