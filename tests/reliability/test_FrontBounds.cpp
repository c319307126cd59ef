// The HTTP front's bounds under the clients that would hold its memory, its connections or its
// descriptors: chunked bodies that never end, slow connections from a few addresses, a full
// descriptor table, long replies nobody reads. Everything on 127.0.0.0/8, each case seconds long.
#include "RawConnection.h"
#include "ReliabilitySupport.h"
#include "ServerProcess.h"
#include "ServerWatch.h"
#include "server/http/HttpFront.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace qgn::reliability {
namespace {

using Clock = std::chrono::steady_clock;

long long MillisSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t found = 0;
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size())) {
        ++found;
    }
    return found;
}

class FrontBounds : public ::testing::Test {
protected:
    void Serve(const std::function<void(server::HttpOptions&)>& tune = {}) {
        server::ServerConfig config = qv::testing::ConfigFor(m_db.Dsn());
        config.loginMaxFailures = 1000;
        config.loginFailureDelayMs = 0;
        m_app = server::Application::Open(config);
        server::HttpOptions options;
        options.port = 0;
        options.threads = 4;
        options.headTimeoutSeconds = 2;
        options.bodyTimeoutSeconds = 2;
        options.keepAliveSeconds = 1;
        options.drainSeconds = 1;
        options.accessLog = &m_logStream;
        if (tune) {
            tune(options);
        }
        m_front = std::make_unique<server::HttpFront>(*m_app, options);
        m_front->Start();
    }
    void TearDown() override {
        if (m_front) {
            m_front->Stop();
        }
    }

    int Port() const { return m_front->Port(); }

    // One plain request over a fresh connection from `source`: its status and how long it took.
    std::pair<int, long long> Health(const std::string& source = {}) {
        const auto start = Clock::now();
        try {
            RawConnection connection(Port(), 5, source);
            connection.Send(
                "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
            return {connection.Read().status, MillisSince(start)};
        } catch (const std::runtime_error&) {
            return {0, MillisSince(start)};
        }
    }

    TestDatabase m_db{Engine::Sqlite};
    std::unique_ptr<server::Application> m_app;
    LogSink m_log;
    std::ostream m_logStream{&m_log};
    std::unique_ptr<server::HttpFront> m_front;
};

const std::string kChunkedHead = "POST /v1/session HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                 "application/json\r\nTransfer-Encoding: chunked\r\n\r\n";

// Sends `start`, then `filler` over and over (up to 16 MiB) while it reads: the status of the
// answer and the milliseconds it took, the connection's close included.
std::pair<int, long long> Flood(int port, const std::string& start, const std::string& filler) {
    RawConnection connection(port, 5);
    const auto begin = Clock::now();
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        if (!connection.Send(start)) {
            return;
        }
        for (std::size_t sent = 0; sent < 16u * 1024 * 1024 && !stop; sent += filler.size()) {
            if (!connection.Send(filler)) {
                return;
            }
        }
    });
    bool closed = false;
    const std::string raw = connection.ReadToClose(closed);
    const long long ms = MillisSince(begin);
    stop = true;
    connection.EndSending();
    sender.join();
    return {closed ? RawConnection::StatusOf(raw) : -1, ms};
}

// Every part of a chunked body besides its payload is weighed as it comes: a chunk line or a
// trailer that never ends, or a body that is mostly framing, is refused within a second, long
// before the body's deadline, and the server keeps no more of it than a head's worth.
TEST_F(FrontBounds, ChunkedFramingPastItsBoundsIsRefusedAsItComes) {
    Serve([](server::HttpOptions& o) { o.bodyTimeoutSeconds = 30; });
    struct Case {
        const char* name;
        std::string start;
        std::string filler;
        std::vector<int> statuses;
    };
    const std::string ext(60 * 1024, 'e');
    const Case cases[] = {
        {"an endless chunk extension", "2;", std::string(16 * 1024, 'a'), {431}},
        {"endless leading zeros of a size", "", std::string(16 * 1024, '0'), {431}},
        {"an endless trailer field",
         "2\r\n{}\r\n0\r\nX-Cola: ",
         std::string(16 * 1024, 'a'),
         {431}},
        {"a trailer of endless small fields", "2\r\n{}\r\n0\r\n", "X-Cola: a\r\n", {413, 431}},
        {"endless chunks each with a long extension", "", "1;" + ext + "\r\n \r\n", {413}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [status, ms] = Flood(Port(), kChunkedHead + c.start, c.filler);
        EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), status), c.statuses.end())
            << "status " << status;
        EXPECT_LT(ms, 3000);
    }
    EXPECT_EQ(Health().first, 200);
    // A chunked body within its bounds, extensions and a trailer included, still goes through.
    const std::string login = R"({"alias":"principal","user":"USU1","password":")" +
                              std::string(TestDatabase::kServerPassword) + "\"}";
    char size[16];
    std::snprintf(size, sizeof size, "%zx", login.size());
    RawConnection connection(Port(), 5);
    connection.Send(kChunkedHead + size + ";nombre=valor\r\n" + login +
                    "\r\n0\r\nX-Cola: uno\r\n\r\n");
    EXPECT_EQ(connection.Read().status, 200);
}

// A head or a body that misses its deadline gets its 408 before the close, as the client's
// only word of why.
TEST_F(FrontBounds, AMissedDeadlineIsAnswered408) {
    Serve();
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"a head cut short", "POST /v1/session HTTP/1.1\r\nHost: 127.0.0.1\r\n"},
        {"a body cut short", "POST /v1/session HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                             "application/json\r\nContent-Length: 50\r\n\r\n{\"alias\""},
        {"a chunked body cut short", kChunkedHead + "20\r\n{\"alias\""},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        RawConnection connection(Port(), 6);
        const auto start = Clock::now();
        connection.Send(bytes);
        bool closed = false;
        const std::string raw = connection.ReadToClose(closed);
        EXPECT_EQ(RawConnection::StatusOf(raw), 408) << raw;
        EXPECT_NE(raw.find("\"timeout\""), std::string::npos) << raw;
        EXPECT_TRUE(closed);
        EXPECT_GE(MillisSince(start), 1900);
        EXPECT_LT(MillisSince(start), 4000);
    }
}

// A client that asks to be told before it sends its body hears "100 Continue" at once, then its
// answer; a head the front refuses gets the refusal instead.
TEST_F(FrontBounds, ExpectContinueIsAnsweredBeforeTheBody) {
    Serve();
    const std::string login = R"({"alias":"principal","user":"USU1","password":")" +
                              std::string(TestDatabase::kServerPassword) + "\"}";
    RawConnection connection(Port(), 5);
    const auto start = Clock::now();
    connection.Send("POST /v1/session HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                    "application/json\r\nExpect: 100-continue\r\nContent-Length: " +
                    std::to_string(login.size()) + "\r\n\r\n");
    const Outcome interim = connection.Read();
    EXPECT_EQ(interim.status, 100) << interim.raw;
    EXPECT_LT(MillisSince(start), 500);
    connection.Send(login);
    const Outcome final = connection.Read();
    EXPECT_EQ(final.status, 200) << final.raw;

    RawConnection refused(Port(), 5);
    refused.Send("POST /v1/session HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                 "application/json\r\nExpect: 100-continue\r\nContent-Length: 5000000\r\n\r\n");
    EXPECT_EQ(refused.Read().status, 413);
}

// Five addresses hold every connection they may, each in a way that sends no whole request
// (nothing, a trickled head, a trickled body), and open new ones as soon as theirs are cut; a
// client on another address keeps being answered at once all along.
TEST_F(FrontBounds, AFewAddressesHoldingConnectionsShutNoOneOut) {
    constexpr int kPerAddress = 12;
    constexpr int kAddresses = 5;
    Serve([](server::HttpOptions& o) {
        o.maxConnections = 40; // below what the five may hold together
        o.maxConnectionsPerAddress = kPerAddress;
        o.firstByteTimeoutSeconds = 1;
    });
    std::atomic<bool> stop{false};
    std::vector<std::thread> attackers;
    for (int a = 0; a < kAddresses; ++a) {
        const std::string source = "127.0.0." + std::to_string(10 + a);
        for (int i = 0; i < kPerAddress + 2; ++i) {
            attackers.emplace_back([&, source, i] {
                while (!stop) {
                    try {
                        RawConnection connection(Port(), 1, source);
                        const std::string bytes =
                            i % 3 == 0 ? std::string()
                            : i % 3 == 1
                                ? "POST /v1/session HTTP/1.1\r\nHost: 127.0.0.1\r\nX: aaaaaaaa"
                                : "POST /v1/session HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                  "application/json\r\nContent-Length: 500\r\n\r\n{";
                        for (const char c : bytes) {
                            if (stop || !connection.Send(std::string(1, c))) {
                                break;
                            }
                            std::this_thread::sleep_for(std::chrono::milliseconds(30));
                        }
                        bool closed = false;
                        while (!stop && !closed) {
                            connection.ReadToClose(closed);
                        }
                    } catch (const std::runtime_error&) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                }
            });
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<long long> times;
    int failures = 0;
    const auto start = Clock::now();
    while (MillisSince(start) < 4000) {
        const auto [status, ms] = Health("127.0.0.2");
        failures += status == 200 ? 0 : 1;
        times.push_back(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop = true;
    for (std::thread& t : attackers) {
        t.join();
    }
    std::sort(times.begin(), times.end());
    const long long p50 = times[times.size() / 2];
    const long long p99 = times[times.size() * 99 / 100];
    std::printf("[ figures ] beside %d holding connections: %zu answers, %d failed, p50 %lld ms, "
                "p99 %lld ms\n",
                kAddresses * (kPerAddress + 2), times.size(), failures, p50, p99);
    EXPECT_EQ(failures, 0);
    EXPECT_LT(p99, 1000);
    EXPECT_NE(m_log.Text().find("demasiadas conexiones de esta dirección"), std::string::npos);
}

// Connections kept alive and idle after a whole request, more of them from five addresses than
// the cap holds and with a keep-alive long enough that none times out: at the cap an idle one of
// the addresses holding the most makes room, so a client on another address is answered at once.
TEST_F(FrontBounds, IdleKeptAliveConnectionsFromAFewAddressesShutNoOneOut) {
    constexpr int kPerAddress = 12;
    constexpr int kAddresses = 5;
    Serve([](server::HttpOptions& o) {
        o.maxConnections = 40; // below what the five may hold together
        o.maxConnectionsPerAddress = kPerAddress;
        o.keepAliveSeconds = 30;
    });
    std::atomic<bool> stop{false};
    std::atomic<int> idle{0};
    std::vector<std::thread> attackers;
    for (int a = 0; a < kAddresses; ++a) {
        const std::string source = "127.0.0." + std::to_string(10 + a);
        for (int i = 0; i < kPerAddress; ++i) {
            attackers.emplace_back([&, source] {
                while (!stop) {
                    try {
                        RawConnection connection(Port(), 1, source);
                        connection.Send("GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
                        const bool answered = connection.Read().status == 200;
                        idle += answered ? 1 : 0;
                        bool closed = false;
                        while (!stop && !closed) {
                            connection.ReadToClose(closed);
                        }
                        idle -= answered ? 1 : 0;
                        // A pause before coming back, so that the attack is one of connections
                        // held idle rather than a flood of requests from the evicted ones.
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    } catch (const std::runtime_error&) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                }
            });
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int idleAtStart = idle.load();
    std::vector<long long> times;
    int failures = 0;
    const auto start = Clock::now();
    while (MillisSince(start) < 3000) {
        const auto [status, ms] = Health("127.0.0.2");
        failures += status == 200 ? 0 : 1;
        times.push_back(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop = true;
    for (std::thread& t : attackers) {
        t.join();
    }
    std::sort(times.begin(), times.end());
    const long long p99 = times[times.size() * 99 / 100];
    std::printf("[ figures ] beside %d idle kept-alive connections: %zu answers, %d failed, "
                "p99 %lld ms\n",
                idleAtStart, times.size(), failures, p99);
    EXPECT_GE(idleAtStart, 30) << "the cap was never reached";
    EXPECT_EQ(failures, 0);
    EXPECT_LT(p99, 1000);
}

// With the descriptor table full, the listener is retried after a pause instead of at once, and
// the failure is written once a second at most; once descriptors are free again, clients are
// served.
TEST_F(FrontBounds, AFullDescriptorTableNeitherSpinsNorFloodsTheLog) {
    Serve();
    ASSERT_EQ(Health().first, 200);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The clients' sockets are made first, so that the limit, a few past them, leaves the
    // server room for four of them only; connecting takes no descriptor of its own.
    std::vector<int> clients;
    for (int i = 0; i < 20; ++i) {
        clients.push_back(::socket(AF_INET, SOCK_STREAM, 0));
        ASSERT_GE(clients.back(), 0);
    }
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(*std::max_element(clients.begin(), clients.end()) + 5);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::size_t before = Count(m_log.Text(), "aceptar falló");
    for (const int fd : clients) {
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const std::size_t lines = Count(m_log.Text(), "aceptar falló") - before;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    for (const int fd : clients) {
        ::close(fd);
    }
    std::printf("[ figures ] accept failures written in 2.5 s: %zu\n", lines);
    EXPECT_GE(lines, 1u) << "the table was never full";
    EXPECT_LE(lines, 4u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto [status, ms] = Health();
    EXPECT_EQ(status, 200);
    EXPECT_LT(ms, 1000);
}

TEST_F(FrontBounds, TheSoftLimitOfOpenFilesIsRaisedToWhatTheConnectionsNeed) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 2000) {
        GTEST_SKIP() << "hard limit of open files too low for this case";
    }
    rlimit low = saved;
    low.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    Serve([](server::HttpOptions& o) {
        o.maxConnections = 1000;
        o.threads = 32;
    });
    rlimit now{};
    ::getrlimit(RLIMIT_NOFILE, &now);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_GE(now.rlim_cur, 1000u + 32u);
}

// A hard limit that cannot hold the connections asked for stops the server at start, with the
// settings and the limit named, instead of failing accepts later.
TEST(FrontBoundsProcess, AnOpenFilesLimitTooLowForTheConnectionsIsRefusedAtStart) {
    TestDatabase db(Engine::Sqlite);
    qv::testing::TempDir dir;
    const std::string command = "ulimit -n 300 && exec timeout 20 " +
                                std::string(qv::testing::ServerExe()) + " serve --db '" + db.Dsn() +
                                "' --listen 127.0.0.1:0 --max-connections 1000 --threads 8 > '" +
                                dir.File("out.txt") + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(dir.File("out.txt"));
    const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(status, 0) << out;
    EXPECT_NE(out.find("descriptores de archivo"), std::string::npos) << out;
    EXPECT_NE(out.find("max_connections 1000"), std::string::npos) << out;
    EXPECT_NE(out.find("LimitNOFILE"), std::string::npos) << out;
}

// Long replies that nobody reads hold at most their budget: the ones past it are answered 503,
// and a short request is answered all along.
TEST_F(FrontBounds, LongRepliesNobodyReadsStayWithinTheirBudget) {
    Serve([](server::HttpOptions& o) {
        o.maxReplyBytesInFlight = 8 * 1024 * 1024;
        o.writeTimeoutSeconds = 10;
    });
    Client setup(Port(), 30);
    const std::string token = setup.Login("USU1");
    ASSERT_FALSE(token.empty());
    ASSERT_EQ(setup
                  .Post("/v1/providers/DtsPGnTipca/apply",
                        {{"op", "insert"}, {"values", TipcaRow(1, 1, "BI", "GENERAL")}}, token)
                  .status,
              200);
    const std::string span = json{
        {"cod_empr", 1},
        {"ini_tipc", "BI"},
        {"cod_tipc", 1},
        {"from", "1950-01-01"},
        {"to", "2049-12-31"}}.dump();
    const HttpReply whole = setup.PostText("/v1/workdays/days", span, token);
    ASSERT_EQ(whole.status, 200);
    const std::size_t replySize = whole.raw.size();
    ASSERT_GT(replySize, 1024u * 1024);
    constexpr int kReaders = 8;
    std::vector<std::unique_ptr<RawConnection>> stalled;
    for (int i = 0; i < kReaders; ++i) {
        stalled.push_back(std::make_unique<RawConnection>(Port(), 5, "", 4096));
        stalled.back()->Send("POST /v1/workdays/days HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Authorization: Bearer " +
                             token + "\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(span.size()) + "\r\n\r\n" + span);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(Health().first, 200);
    int ok = 0;
    int busy = 0;
    for (auto& connection : stalled) {
        const int status = connection->Read().status;
        ok += status == 200 ? 1 : 0;
        busy += status == 503 ? 1 : 0;
    }
    const int fits = static_cast<int>(8 * 1024 * 1024 / replySize);
    std::printf("[ figures ] %d long replies of %zu bytes unread: %d sent, %d answered 503\n",
                kReaders, replySize, ok, busy);
    EXPECT_LE(ok, fits);
    EXPECT_EQ(ok + busy, kReaders);
    EXPECT_NE(m_log.Text().find("presupuesto"), std::string::npos);
}

// A burst of replies under 1 MiB each (which no trim follows one by one) leaves the allocator's
// arenas full; a moment with no request in hand gives that memory back.
TEST(FrontBoundsProcess, TheMemoryOfABurstIsGivenBackOnceNoRequestIsInHand) {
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
    const long before = RssKib(server.Pid());
    std::atomic<int> ok{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 32; ++i) {
        clients.emplace_back([&, i] {
            Client client(server.Port(), 60);
            for (int r = 0; r < 4; ++r) {
                const int first = 1950 + (i * 7 + r * 13) % 70;
                const json span = {{"cod_empr", 1},
                                   {"ini_tipc", "BI"},
                                   {"cod_tipc", 1},
                                   {"from", std::to_string(first) + "-01-01"},
                                   {"to", std::to_string(first + 20) + "-12-31"}};
                ok += client.Post("/v1/workdays/days", span, token).status == 200 ? 1 : 0;
            }
        });
    }
    for (std::thread& t : clients) {
        t.join();
    }
    const long atEnd = RssKib(server.Pid());
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const long after = RssKib(server.Pid());
    EXPECT_EQ(ok.load(), 32 * 4);
    std::printf("[ figures ] RSS before %ld KiB, at the burst's end %ld KiB, 2.5 s later %ld KiB\n",
                before, atEnd, after);
    EXPECT_LT(after - before, 24 * 1024) << "memory kept once idle";
}

} // namespace
} // namespace qgn::reliability
