// L1 (100 clients waiting on the change feed, one writer: from the writer's acknowledged post to
// each client's answer) and L2 (2,000 clients waiting on one server: its memory against the same
// connections idle, and a month read's time against the same read with them idle), on the small
// SQLite set, the server pinned to its cores as in the other rows.
#include "CalenData.h"
#include "HttpLoad.h"
#include "OursServer.h"
#include "Process.h"
#include "Stats.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace qvbench;

namespace {

using Clock = std::chrono::steady_clock;

// In L1 each of the 100 clients records one answer in each of the 20 rounds, so its latency
// percentiles rest on 100 × 20 = 2,000 samples, while its floor, the writer's own post, has 20.
constexpr int kWaitingL1 = 100;
constexpr int kWritesL1 = 20;
constexpr int kWaitingL2 = 2000;
constexpr int kMonthReads = 400;

// One plain HTTP/1.1 keep-alive connection, blocking.
class RawClient {
public:
    // Connects at once and raises on failure, so a client that exists has an open connection.
    // Requests and answers are separate calls, which lets one thread leave many requests pending
    // on many clients.
    explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        // Without Nagle's delay a small request leaves at once instead of waiting for earlier data
        // to be acknowledged.
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Both results are tested here: with fd_ at -1 the option call above merely fails, and
        // this test then raises before connect is tried.
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            throw std::runtime_error("no se pudo conectar con el servidor");
        }
    }
    ~RawClient() { ::close(fd_); }
    // The object owns its descriptor; a copy would close the same number twice, perhaps after it
    // had been given to another socket.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // Only writes the request and returns without waiting for the answer. An empty token still
    // sends the Authorization header, with nothing after "Bearer ".
    void SendGet(const std::string& path, const std::string& token) {
        const std::string request = "GET " + path +
                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                                    token + "\r\n\r\n";
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the program. A partial write is not resumed: it raises like a
        // failed one.
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size())) {
            throw std::runtime_error("no se pudo enviar la petición");
        }
    }

    // The body of the next answer; raises unless it is a 200.
    std::string ReadAnswer() {
        // The buffer is examined before each recv, so an answer already received whole is returned
        // without blocking.
        for (;;) {
            const std::size_t end = buffer_.find("\r\n\r\n");
            if (end != std::string::npos) {
                const std::size_t at = buffer_.find("Content-Length: ");
                // "Content-Length: " is 16 characters long, so the number starts at at + 16; stoul
                // stops at the first character that is not a digit.
                const std::size_t length = std::stoul(buffer_.substr(at + 16));
                // The 4 is the blank line's "\r\n\r\n". With end at 120 and a length of 30, the
                // answer is whole once 154 bytes are buffered; until then the loop reads on.
                if (buffer_.size() >= end + 4 + length) {
                    // "HTTP/1.1 " takes nine characters, so the three-digit status starts at index
                    // 9.
                    if (buffer_.compare(9, 3, "200") != 0) {
                        throw std::runtime_error("respuesta " + buffer_.substr(9, 3));
                    }
                    std::string body = buffer_.substr(end + 4, length);
                    // Drops only this answer; bytes beyond it stay for the next call.
                    buffer_.erase(0, end + 4 + length);
                    return body;
                }
            }
            char chunk[4096];
            const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
            // Zero is an orderly close and a negative value an error. No receive timeout is set,
            // so a held request blocks here for as long as the server holds it.
            if (got <= 0) {
                throw std::runtime_error("el servidor cerró la conexión");
            }
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

private:
    int fd_;
    std::string buffer_;
};

// The server with the bounds raised for thousands of waits from one address and session.
class WaitServer {
public:
    explicit WaitServer(const std::string& dsn) : port_(FreeLoopbackPort()) {
        BringUpToDate(dsn);
        const std::string config = LogPath("bench-changes") + ".json";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the server is started with it.
        std::ofstream(config) << nlohmann::json{{"databases", {{"bench", dsn}}},
                                                {"listen", "127.0.0.1:" + std::to_string(port_)},
                                                {"max_connections", 10000},
                                                {"max_connections_per_address", 10000},
                                                {"keep_alive_seconds", 600},
                                                {"change_waits_per_session", 10000},
                                                {"change_waits_per_address", 10000}}
                                     .dump();
        process_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{ServerExe(), "serve", "--config", config}, ServerCpus(),
            LogPath("qgncalen-server-changes"));
        // The session request below connects to this port, so the wait has to come first.
        WaitForPort(port_, 20.0, process_.get());
        const Credentials credentials = BenchCredentials();
        HttpConnection connection(port_);
        // A reply without a token raises here, and main then prints all three rows as not
        // measured.
        token_ =
            nlohmann::json::parse(
                connection.Post("/v1/session", nlohmann::json{{"alias", "bench"},
                                                              {"user", credentials.user},
                                                              {"password", credentials.password}}
                                                   .dump()))
                .at("token");
    }
    int Port() const { return port_; }
    const std::string& Token() const { return token_; }
    // The server's resident memory, not this program's. The kernel gives VmRSS in kB, so a line
    // with 204800 kB yields 200.0; the result is 0 if no such line is found.
    double ResidentMb() const {
        std::ifstream status("/proc/" + std::to_string(process_->Pid()) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmRSS:", 0) == 0) {
                // Skips the six characters of "VmRSS:"; stod passes over the blanks before the
                // number and ignores the unit after it.
                return std::stod(line.substr(6)) / 1024.0;
            }
        }
        return 0;
    }

private:
    int port_;
    std::unique_ptr<ChildProcess> process_;
    std::string token_;
};

// The feed position in an answer, which the callers hand back as the since of their next request.
// A body without it raises.
long long Last(const std::string& body) {
    return nlohmann::json::parse(body).at("last").get<long long>();
}

std::string Feed(long long since, int wait) {
    return "/v1/changes?since=" + std::to_string(since) + "&wait=" + std::to_string(wait);
}

// A day of the probe month changed back and forth, so that each post is a change.
std::string DayChange(const MonthKey& key, int round) {
    // Even rounds write F and N, odd rounds H and S, so two successive rounds never write the same
    // values to the row.
    const nlohmann::json values = {{"tip_dias", round % 2 == 0 ? "F" : "H"},
                                   {"ind_labo", round % 2 == 0 ? "N" : "S"}};
    // The key takes key.from as its date, so each round updates the same single day.
    return nlohmann::json{{"op", "update"},
                          {"key",
                           {{"cod_empr", key.codEmpr},
                            {"ini_tipc", key.iniTipc},
                            {"cod_tipc", key.codTipc},
                            {"fec_cale", key.from.toString(Qt::ISODate).toStdString()}}},
                          {"values", values}}
        .dump();
}

// Writer and clients advance in lockstep through the sent counter: the writer posts a round once
// all clients have sent their request for it, and a client asks again only after its answer.
void RowL1(WaitServer& server, const MonthKey& key) {
    HttpConnection writer(server.Port());
    RawClient start(server.Port());
    start.SendGet("/v1/changes", server.Token());
    // The position is read before the first post, so that all clients start from the same point
    // and the first change lies after it.
    const long long first = Last(start.ReadAnswer());
    // Sized in full before the threads start and never resized. Each thread writes only its own
    // column i, so no lock is needed.
    std::vector<std::vector<Clock::time_point>> answered(
        kWritesL1, std::vector<Clock::time_point>(kWaitingL1));
    std::atomic<int> sent{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kWaitingL1; ++i) {
        clients.emplace_back([&, i] {
            RawClient client(server.Port());
            long long since = first;
            for (int round = 0; round < kWritesL1; ++round) {
                client.SendGet(Feed(since, 30), server.Token());
                // Counted after the request is sent and before the blocking read; counting after
                // the read would leave the writer waiting for answers that only its own post can
                // bring.
                ++sent;
                const std::string body = client.ReadAnswer();
                // The time is taken before the body is parsed, so that parsing is not part of the
                // latency.
                answered[static_cast<std::size_t>(round)][static_cast<std::size_t>(i)] =
                    Clock::now();
                since = Last(body);
            }
        });
    }
    Samples postFloor;
    std::vector<Clock::time_point> acks;
    for (int round = 0; round < kWritesL1; ++round) {
        // The counter is never reset, so the target grows: 100 for round 0, 400 for round 3.
        // Reaching it also means that each client has had its answer of the round before.
        while (sent < kWaitingL1 * (round + 1)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Time for the last requests sent to be held.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto posted = Clock::now();
        writer.Post("/v1/providers/DtsPGnCalen/apply", DayChange(key, round), server.Token());
        const auto acknowledged = Clock::now();
        // The floor is the post's full round trip as the writer sees it, in microseconds.
        postFloor.Add(std::chrono::duration<double, std::micro>(acknowledged - posted).count());
        acks.push_back(acknowledged);
    }
    // Joining makes the times written by the threads visible here, so it must precede the reading
    // of answered.
    for (std::thread& client : clients) {
        client.join();
    }
    // An answer may leave before the writer has read its own acknowledgement: it counts as 0.
    Samples fromAck;
    for (int round = 0; round < kWritesL1; ++round) {
        for (int i = 0; i < kWaitingL1; ++i) {
            const auto at = answered[static_cast<std::size_t>(round)][static_cast<std::size_t>(i)];
            fromAck.Add(std::max(0.0, std::chrono::duration<double, std::micro>(
                                          at - acks[static_cast<std::size_t>(round)])
                                          .count()));
        }
    }
    // Samples are in microseconds, hence 50000.0 for the goal of 50 ms.
    const double p99 = fromAck.Percentile(99.0);
    PrintRow({"L1",
              "change feed: 100 waiting clients, one writer, ack → each answer (p99; p50 " +
                  FormatMillis(fromAck.Median()) + ")",
              FormatMillis(p99), FormatMillis(postFloor.Percentile(99.0)),
              FormatRatio(p99 / postFloor.Percentile(99.0)), "p99 < 50 ms", YesNo(p99 < 50000.0)});
}

// Called once with the clients idle and once with them waiting. The connection and the body are
// made outside the timed call, so only the request itself is measured.
double MonthReadMedian(WaitServer& server, const MonthKey& key) {
    HttpConnection connection(server.Port());
    const std::string body = MonthRequestBody(key);
    const Samples samples = Measure(kMonthReads, kMonthReads / 10, [&] {
        connection.Post("/v1/providers/DtssPGnCalenMes/records", body, server.Token());
    });
    return samples.Median();
}

void RowL2(WaitServer& server, const MonthKey& key) {
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kWaitingL2; ++i) {
        clients.push_back(std::make_unique<RawClient>(server.Port()));
        // A first exchange on each connection makes sure the server has accepted and served it
        // before the idle memory is read.
        clients.back()->SendGet("/v1/health", {});
    }
    for (auto& client : clients) {
        client->ReadAnswer();
    }
    RawClient start(server.Port());
    start.SendGet("/v1/changes", server.Token());
    // This row posts no change, so waits from this position have nothing new to answer them while
    // the second figures are taken.
    const long long last = Last(start.ReadAnswer());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double idleMb = server.ResidentMb();
    const double idleRead = MonthReadMedian(server, key);
    // These answers are never read: the requests stay pending while memory and reads are measured,
    // and the connections close when the vector is destroyed.
    for (auto& client : clients) {
        client->SendGet(Feed(last, 60), server.Token());
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double waitingMb = server.ResidentMb();
    const double waitingRead = MonthReadMedian(server, key);
    char figure[64];
    std::snprintf(figure, sizeof figure, "%.1f MB", waitingMb);
    char floor[64];
    std::snprintf(floor, sizeof floor, "%.1f MB", idleMb);
    PrintRow({"L2m",
              "change feed: server memory with 2,000 waiting clients (floor: the same "
              "connections idle)",
              figure, floor, FormatRatio(waitingMb / idleMb), "< 200 MB",
              YesNo(waitingMb < 200.0)});
    // With an idle median of 2.0 ms, a waiting median of 2.1 ms gives 1.05 and passes, while 2.3
    // ms gives 1.15 and does not.
    const double slowdown = waitingRead / idleRead;
    PrintRow({"L2s", "month read (p50) while 2,000 clients wait (floor: the same read, idle)",
              FormatMillis(waitingRead), FormatMillis(idleRead), FormatRatio(slowdown), "< 1.10×",
              YesNo(slowdown < 1.10)});
}

// Turns an exception into a "not measured" line, so that a failure in the first row still lets the
// second run.
void Guarded(const char* id, const char* what, const char* goal, const std::function<void()>& row) {
    try {
        row();
    } catch (const std::exception& error) {
        PrintNotMeasured(id, what, goal, error.what());
    }
}

// Thousands of sockets need more descriptors than a shell's default soft limit.
void RaiseDescriptorLimit() {
    rlimit limit{};
    // Raising the soft limit up to the hard one needs no privilege. If a call fails, the old limit
    // stays in force.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Must precede the server's start: a child process inherits the limits its parent has at that
    // moment.
    RaiseDescriptorLimit();
    const DataSetSpec dataSet = SmallSet();
    const MonthKey key = ProbeMonth(dataSet);
    // One server serves both rows, L1 first, and lives until main returns.
    std::unique_ptr<WaitServer> server;
    try {
        if (ServerExe().empty()) {
            throw std::runtime_error("qgncalen-server was not found");
        }
        server = std::make_unique<WaitServer>(EnsureServerSet(dataSet));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_changes: %s\n", error.what());
        for (const char* id : {"L1", "L2m", "L2s"}) {
            PrintNotMeasured(id, "change feed rows", "—", error.what());
        }
        return 1;
    }
    Guarded("L1", "change feed, 100 waiting clients", "p99 < 50 ms", [&] { RowL1(*server, key); });
    Guarded("L2m", "change feed, 2,000 waiting clients", "< 200 MB", [&] { RowL2(*server, key); });
    return 0;
}
