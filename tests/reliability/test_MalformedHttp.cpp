// Malformed HTTP sent over raw sockets to the real front on 127.0.0.1: every request is answered
// with a 4xx or a closed connection within a bounded time, never a server error or a hang, and
// the server still answers a normal request afterwards.
#include "RawConnection.h"
#include "ReliabilitySupport.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qgn::reliability {
namespace {

using namespace std::string_literals;

// The server's own read timeout is kept short so that a stalled request shows its end here; the
// client waits a good deal longer, so a hang is told apart from a slow close.
constexpr int kServerReadTimeout = 2;
constexpr int kClientWaitSeconds = 8;

// The test database behind an HTTP front with a short read timeout, on a free port.
class MalformedHttp : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_db = new TestDatabase(Engine::Sqlite);
        server::ServerConfig config = qv::testing::ConfigFor(s_db->Dsn());
        config.loginMaxFailures = 1000;
        config.loginAddressMaxFailures = 1000;
        config.loginFailureDelayMs = 0;
        s_app = server::Application::Open(config).release();
        server::HttpOptions options;
        options.port = 0;
        options.threads = 4;
        options.headTimeoutSeconds = kServerReadTimeout;
        options.bodyTimeoutSeconds = kServerReadTimeout;
        options.writeTimeoutSeconds = kServerReadTimeout;
        options.keepAliveSeconds = 1;
        s_front = new server::HttpFront(*s_app, options);
        s_front->Start();
        s_token = Client(s_front->Port()).Login("USU1");
    }
    static void TearDownTestSuite() {
        delete s_front;
        delete s_app;
        delete s_db;
    }

    static int Port() { return s_front->Port(); }

    static void ExpectHealthy() {
        RawConnection connection(Port(), kClientWaitSeconds);
        connection.Send("GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(connection.Read().status, 200) << "el servidor ya no contesta";
        EXPECT_FALSE(Client(Port(), 5).Login("USU1").empty()) << "un login normal ya no funciona";
    }

    static inline TestDatabase* s_db = nullptr;
    static inline server::Application* s_app = nullptr;
    static inline server::HttpFront* s_front = nullptr;
    static inline std::string s_token;
};

std::string Post(const std::string& path, const std::string& body,
                 const std::string& extraHeaders = {}) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
           extraHeaders + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Nested(std::size_t depth, bool closed) {
    std::string text(depth, '[');
    if (closed) {
        text.append(depth, ']');
    }
    return text;
}

struct RawCase {
    const char* name;
    std::string bytes;
    bool endSending; // the client half-closes after its bytes, as a dropped client does
};

std::vector<RawCase> RawCases(const std::string& token) {
    const std::string auth = "Authorization: Bearer " + token + "\r\n";
    const std::string login = R"({"user":"USU1","password":"x"})";
    std::string manyHeaders = "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int i = 0; i < 5000; ++i) {
        manyHeaders += "X-Relleno-" + std::to_string(i) + ": " + std::string(40, 'v') + "\r\n";
    }
    manyHeaders += "\r\n";
    return {
        {"truncated_request_line", "GET /v1/hea", true},
        {"truncated_headers", "POST /v1/session HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Len", true},
        {"truncated_body_then_end",
         "POST /v1/session HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"user\":", true},
        {"truncated_body_stalled",
         "POST /v1/session HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"user\":", false},
        {"stalled_in_headers", "POST /v1/session HTTP/1.1\r\nHost: 127.0.0.1\r\n", false},
        {"content_length_shorter", "POST /v1/session HTTP/1.1\r\nContent-Length: 5\r\n\r\n" + login,
         true},
        {"content_length_longer",
         "POST /v1/session HTTP/1.1\r\nContent-Length: 500\r\n\r\n" + login, true},
        {"content_length_negative",
         "POST /v1/session HTTP/1.1\r\nContent-Length: -1\r\n\r\n" + login, true},
        {"content_length_huge",
         "POST /v1/session HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n" + login, true},
        {"content_length_not_a_number",
         "POST /v1/session HTTP/1.1\r\nContent-Length: abc\r\n\r\n" + login, true},
        {"content_length_twice",
         "POST /v1/session HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 30\r\n\r\n" + login,
         true},
        {"chunk_size_not_hex",
         "POST /v1/session HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n",
         true},
        {"nested_json_open", Post("/v1/session", Nested(100000, false)), true},
        {"nested_json_closed", Post("/v1/session", Nested(100000, true)), true},
        {"nested_json_in_a_member",
         Post("/v1/providers/DtsPGnTipca/records", "{\"params\":" + Nested(100000, true) + "}",
              auth),
         true},
        {"nested_objects_in_a_member",
         Post(
             "/v1/methods/EjecutarSQL",
             [] {
                 std::string text = "{\"sql\":";
                 for (int i = 0; i < 50000; ++i) {
                     text += "{\"a\":";
                 }
                 text += "1" + std::string(50000, '}') + "}";
                 return text;
             }(),
             auth),
         true},
        {"bad_utf8_in_body",
         Post("/v1/session", "{\"user\":\"\xff\xfe\xc3\",\"password\":\"\x80\"}"), true},
        {"bad_utf8_in_a_provider_parameter",
         Post("/v1/providers/DtsPGnTipca/records",
              "{\"params\":[{\"name\":\"\xc0\xaf\",\"type\":\"string\",\"value\":\"\xed\xa0\x80\"}]"
              "}",
              auth),
         true},
        {"nul_in_body", Post("/v1/session", "{\"user\":\"US\0U1\",\"password\":\"x\"}"s), true},
        {"nul_in_path", "GET /v1/hea\0lth HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"s, true},
        {"bad_utf8_in_path", "GET /v1/providers/\xff\xfe/records HTTP/1.1\r\n\r\n", true},
        {"header_without_colon", "GET /v1/health HTTP/1.1\r\nHost 127.0.0.1\r\nRoto\r\n\r\n", true},
        {"header_line_too_long",
         "GET /v1/health HTTP/1.1\r\nX-Largo: " + std::string(20000, 'x') + "\r\n\r\n", true},
        {"uri_too_long", "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n", true},
        {"unknown_method", "BREW /v1/health HTTP/1.1\r\n\r\n", true},
        {"not_http", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03garbage\r\n\r\n", true},
        {"binary_noise", std::string(4096, '\x07'), true},
        {"many_headers", manyHeaders, true},
    };
}

// A case passes with a 4xx or a plain close, never an answer to a request read out of bad bytes.
TEST_F(MalformedHttp, EveryMalformedRequestGetsAClientErrorOrAClose) {
    for (const RawCase& rawCase : RawCases(s_token)) {
        SCOPED_TRACE(rawCase.name);
        const auto started = std::chrono::steady_clock::now();
        Outcome outcome;
        {
            RawConnection connection(Port(), kClientWaitSeconds);
            connection.Send(rawCase.bytes);
            if (rawCase.endSending) {
                connection.EndSending();
            }
            outcome = connection.Read();
        }
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now() - started)
                                 .count();
        EXPECT_NE(outcome.status, -1)
            << "sin respuesta ni cierre en " << kClientWaitSeconds << " s";
        EXPECT_LT(seconds, kClientWaitSeconds);
        const bool clientError = outcome.status >= 400 && outcome.status < 500;
        const bool closed = outcome.status == 0;
        EXPECT_TRUE(clientError || closed)
            << "estado " << outcome.status << ": " << outcome.raw.substr(0, 300);
        ExpectHealthy();
    }
}

// The header lines are counted and their bytes summed: a head within both figures is served,
// one over either is answered 431 before anything else is done with it.
TEST_F(MalformedHttp, HeadsOverTheHeaderLimitsAreRefused) {
    struct HeadCase {
        const char* name;
        int lines;
        std::size_t valueBytes;
        int status;
    };
    const HeadCase cases[] = {
        {"some_small_lines", 60, 40, 200},
        {"too_many_lines", 150, 10, 431},
        {"few_but_large_lines", 20, 8000, 431},
        {"many_lines_in_one_head", 5000, 40, 431},
    };
    for (const HeadCase& headCase : cases) {
        SCOPED_TRACE(headCase.name);
        std::string head = "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (int i = 0; i < headCase.lines; ++i) {
            head += "X-Relleno-" + std::to_string(i) + ": " +
                    std::string(headCase.valueBytes, 'v') + "\r\n";
        }
        head += "\r\n";
        RawConnection connection(Port(), kClientWaitSeconds);
        connection.Send(head);
        const Outcome outcome = connection.Read();
        EXPECT_EQ(outcome.status, headCase.status) << outcome.raw.substr(0, 300);
        ExpectHealthy();
    }
}

// The size is refused from the head alone: the answer comes before a byte of the body is sent,
// so the server cannot have buffered it.
TEST_F(MalformedHttp, TenMegabyteBodyIsRefusedFromItsLength) {
    const std::size_t size = 10 * 1024 * 1024;
    RawConnection connection(Port(), kClientWaitSeconds);
    ASSERT_TRUE(connection.Send("POST /v1/session HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                std::to_string(size) + "\r\n\r\n"));
    const Outcome outcome = connection.Read();
    EXPECT_EQ(outcome.status, 413) << outcome.raw.substr(0, 300);
    ExpectHealthy();
}

// Chunked, the length is not known ahead; the server stops at its limit and closes, and the
// sender finds the door shut before its 10 MB are through.
TEST_F(MalformedHttp, TenMegabyteChunkedBodyIsCutAtTheLimit) {
    const std::size_t chunk = 64 * 1024;
    const std::size_t chunks = 160;
    RawConnection connection(Port(), kClientWaitSeconds);
    ASSERT_TRUE(connection.Send(
        "POST /v1/session HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Transfer-Encoding: chunked\r\n\r\n"));
    char sizeLine[32];
    std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", chunk);
    const std::string piece = sizeLine + std::string(chunk, ' ') + "\r\n";
    std::size_t sentChunks = 0;
    while (sentChunks < chunks && connection.Send(piece)) {
        ++sentChunks;
    }
    if (sentChunks == chunks) {
        connection.Send("0\r\n\r\n");
    }
    const Outcome outcome = connection.Read();
    EXPECT_TRUE(outcome.status == 413 || outcome.status == 0)
        << "estado " << outcome.status << " tras " << sentChunks << " trozos";
    ExpectHealthy();
}

// A body just under the limit still reaches the application, which refuses it as bad JSON.
TEST_F(MalformedHttp, LargeBodyUnderTheLimitIsReadAndRefusedAsBadJson) {
    RawConnection connection(Port(), kClientWaitSeconds);
    ASSERT_TRUE(connection.Send(Post("/v1/session", std::string(1000 * 1000, '{'))));
    const Outcome outcome = connection.Read();
    EXPECT_EQ(outcome.status, 400) << outcome.raw.substr(0, 300);
    ExpectHealthy();
}

} // namespace
} // namespace qgn::reliability
