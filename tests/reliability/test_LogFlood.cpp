// What a client can make the server write to its log, and a log that stops being read: lines of
// a bounded size, refused connections counted rather than logged one by one, and a destination
// that takes nothing holding no request back. On 127.0.0.1 only, for a few seconds each.
#include "RawConnection.h"
#include "ReliabilitySupport.h"
#include "ServerWatch.h"
#include "server/core/common/Log.h"

#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace qgn::reliability;
using qgn::server::Application;
using qgn::server::HttpFront;
using qgn::server::HttpOptions;

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class LogFlood : public ::testing::Test {
protected:
    void SetUp() override {
        m_app = Application::Open(qv::testing::ConfigFor(m_db.Dsn()));
        HttpOptions options;
        options.port = 0;
        options.threads = 2;
        options.maxConnectionsPerAddress = 2;
        options.refusalLogSeconds = 1;
        options.accessLog = &m_logStream;
        m_front = std::make_unique<HttpFront>(*m_app, options);
        m_front->Start();
    }

    int Port() const { return m_front->Port(); }

    TestDatabase m_db{Engine::Sqlite};
    std::unique_ptr<Application> m_app;
    LogSink m_log;
    std::ostream m_logStream{&m_log};
    std::unique_ptr<HttpFront> m_front;
};

TEST_F(LogFlood, ALongPathIsLoggedCutAndA413NamesItsRequest) {
    std::string path = "/v1/";
    for (int i = 0; i < 20000; ++i) {
        path += "%FF";
    }
    {
        RawConnection connection(Port(), 5);
        connection.Send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_EQ(connection.Read().status, 404);
    }
    {
        RawConnection connection(Port(), 5);
        connection.Send("POST /v1/session HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                        "application/json\r\nContent-Length: 99999999\r\n\r\n");
        EXPECT_EQ(connection.Read().status, 413);
    }
    m_front->Stop();
    std::vector<std::string> lines = Lines(m_log.Text());
    ASSERT_EQ(lines.size(), 2u) << m_log.Text().substr(0, 2000);
    // A line is written once its reply is sent, and the 404's long body may still be going out
    // when the 413 is written: the lines are told apart by their request, not by their order.
    if (lines[0].find(" POST ") != std::string::npos) {
        std::swap(lines[0], lines[1]);
    }
    // 20000 bytes of path, each written as four.
    EXPECT_LT(lines[0].size(), 2048u) << lines[0].substr(0, 300);
    EXPECT_NE(lines[0].find("GET /v1/\\xFF\\xFF"), std::string::npos) << lines[0].substr(0, 300);
    EXPECT_NE(lines[0].find("(20004 bytes)"), std::string::npos) << lines[0].substr(0, 400);
    EXPECT_NE(lines[1].find(" POST /v1/session 413 "), std::string::npos) << lines[1];
}

TEST_F(LogFlood, RefusedConnectionsAreLoggedAsOneCountPerInterval) {
    RawConnection first(Port(), 5);
    RawConnection second(Port(), 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    constexpr int kRefused = 300;
    int answered503 = 0;
    for (int i = 0; i < kRefused; ++i) {
        RawConnection refused(Port(), 5);
        answered503 += refused.Read().status == 503 ? 1 : 0;
    }
    EXPECT_EQ(answered503, kRefused);
    // The interval of one second ends and its count is written.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::vector<std::string> lines = Lines(m_log.Text());
    std::size_t counted = 0;
    std::size_t refusalLines = 0;
    for (const std::string& line : lines) {
        if (line.find(" 503 0 ") == std::string::npos) {
            continue;
        }
        ++refusalLines;
        const std::size_t at = line.find(" conexiones más rechazadas");
        if (at != std::string::npos) {
            counted += std::stoul(line.substr(line.rfind(' ', at - 1) + 1));
        } else {
            ++counted;
        }
    }
    EXPECT_EQ(counted, static_cast<std::size_t>(kRefused)) << m_log.Text();
    EXPECT_LE(refusalLines, 6u) << "a line per refusal: " << refusalLines;
}

TEST(LogLines, ADatabaseMessageOfSeveralLinesIsLoggedOnOne) {
    qv::testing::TempDir dir;
    const std::string file = dir.File("stderr.log");
    const int saved = ::dup(STDERR_FILENO);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    qgn::server::log::Line("POST /v1/x (USU1): server closed the connection unexpectedly\n\tThis "
                           "probably means the server terminated abnormally\r\n");
    qgn::server::log::Flush(2000);
    ::dup2(saved, STDERR_FILENO);
    ::close(fd);
    ::close(saved);
    std::ifstream in(file);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    ASSERT_EQ(Lines(text).size(), 1u) << text;
    EXPECT_NE(text.find("unexpectedly\\n\tThis probably means the server terminated "
                        "abnormally\\r\n"),
              std::string::npos)
        << text;
}

// The server's standard error is a pipe that nobody reads: once its 64 KiB are full every write
// to it would wait. Requests must go on being answered, and the lines that could not be written
// are counted once the pipe is read again.
TEST(LogFloodProcess, ALogNobodyReadsHoldsNoRequest) {
    TestDatabase db(Engine::Sqlite);
    qv::testing::TempDir dir;
    const std::string fifo = dir.File("server.log");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ServerProcess server(qv::testing::ServerExe(), db.Dsn(), fifo);
    ASSERT_GE(server.Start(), 0);
    // Lines of about 300 bytes: the pipe is full after some 220 of them, the server's queue of
    // 1 MiB after some 3500 more.
    const std::string path = "/v1/" + std::string(250, 'x');
    constexpr int kRequests = 5000;
    int answered = 0;
    Client client(server.Port(), 3);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRequests; ++i) {
        if (client.Post(path, json::object()).status != 404) {
            break; // one stuck request is enough to show it
        }
        ++answered;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(answered, kRequests);
    std::string text;
    char buffer[65536];
    for (int idle = 0; idle < 20;) {
        const ssize_t n = ::read(reader, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            idle = 0;
        } else {
            ++idle;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    EXPECT_NE(text.find("líneas del registro: su destino no las leía a tiempo"), std::string::npos)
        << text.size() << " bytes read";
    server.Kill();
    ::close(reader);
    std::printf("[ figures ] %d requests with a log nobody read: %d answered in %.2f s\n",
                kRequests, answered, seconds);
}

} // namespace
