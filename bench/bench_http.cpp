// R1h (open a month over HTTP, one keep-alive client), R2 (the month query under 16 clients) and
// R5 (the server's date), each against the minimal keep-alive server on the same data and cores.
#include "CalenData.h"
#include "FloorServer.h"
#include "HttpLoad.h"
#include "OursServer.h"
#include "Stats.h"

#include <QCoreApplication>

#include <cstdio>
#include <functional>
#include <stdexcept>

using namespace qvbench;

namespace {

// Compares the server executable with a minimal server over HTTP, both reading the same SQLite
// file, and prints one table row per comparison. main prepares the file, starts the servers and
// logs in once; the rows then run one after another, sharing the servers, the token and the probe
// month. Latency rows alternate the two sides and compare medians, while the throughput row loads
// one server and then the other. Without the server executable, a row prints the floor's figure
// alone.
constexpr int kRounds = 5;
constexpr int kPerRound = 400;
// Seconds per load run, so R2 takes about 6 s when both servers are present.
constexpr double kLoadSeconds = 3.0;
constexpr int kClients = 16;

// ours stays null and token empty when no server executable was found, so each row tests ours
// before using either.
struct Servers {
    std::unique_ptr<FloorServer> floor;
    std::unique_ptr<OursServer> ours;
    std::string token;
};

Request FloorMonth(const MonthKey& key) {
    return {"POST", "/month", MonthRequestBody(key), {}};
}

// Carries the same body as FloorMonth, so the two requests differ only in path and token.
Request OursMonth(const MonthKey& key, const std::string& token) {
    return {"POST", "/v1/providers/DtssPGnCalenMes/records", MonthRequestBody(key), token};
}

void ExpectMonth(HttpConnection& connection, const Request& request, const char* who) {
    const auto reply = nlohmann::json::parse(Send(connection, request));
    const size_t rows = reply.at("rows").size();
    // The probe month has 31 days and needs a row for each. An empty or short reply would come
    // back sooner and distort the timing, so it stops the row. A reply without "rows" throws from
    // at() and ends the same way.
    if (rows != 31) {
        throw std::runtime_error(std::string(who) + " devolvió " + std::to_string(rows) +
                                 " filas en lugar de 31");
    }
}

void RowR1h(Servers& servers, const MonthKey& key) {
    HttpConnection floorConnection(servers.floor->Port());
    const Request floor = FloorMonth(key);
    ExpectMonth(floorConnection, floor, "el servidor mínimo");
    if (!servers.ours) {
        // 5 × 400 = 2,000 samples, as many as the floor gets in the alternating run.
        const Samples samples =
            Measure(kRounds * kPerRound, kPerRound / 10, [&] { Send(floorConnection, floor); });
        PrintFloorOnly("R1h", "open a month over http, keep-alive, c1",
                       FormatMillis(samples.Median()), "≤ 2.0× and p50 ≲ 0.25 ms",
                       "qgncalen-server was not found");
        return;
    }
    HttpConnection oursConnection(servers.ours->Port());
    const Request ours = OursMonth(key, servers.token);
    ExpectMonth(oursConnection, ours, "qgncalen-server");
    // Both connections were opened and used once by ExpectMonth, so no timed request pays for
    // connecting. The order of the callables matters: the first fills pair.ours, the second
    // pair.floor.
    const Pair pair = MeasureAlternating(
        kRounds, kPerRound, [&] { Send(oursConnection, ours); },
        [&] { Send(floorConnection, floor); });
    const double ratio = pair.ours.Median() / pair.floor.Median();
    // Medians are in microseconds, so 250.0 is the goal's 0.25 ms. Both limits must hold: 180
    // against 100 gives 1.8× and passes, while 300 against 200 gives 1.5× but fails on the
    // absolute limit.
    PrintRow({"R1h", "open a month over http, keep-alive, c1 (p50)",
              FormatMillis(pair.ours.Median()), FormatMillis(pair.floor.Median()),
              FormatRatio(ratio), "≤ 2.0× and p50 ≲ 0.25 ms",
              YesNo(ratio <= 2.0 && pair.ours.Median() <= 250.0)});
}

void RowR2(Servers& servers, const MonthKey& key) {
    // The floor's load ends before ours begins, so the two servers are not under load together.
    const LoadResult floor = Load(servers.floor->Port(), FloorMonth(key), kClients, kLoadSeconds);
    const std::string goal = "≥ 0.5× and ≥ 2,000 req/s on 2 cores";
    const char* what = "month query throughput, 16 keep-alive clients, server on 2 cores";
    if (!servers.ours) {
        PrintFloorOnly("R2", what, FormatRate(floor.perSecond), goal,
                       "qgncalen-server was not found");
        return;
    }
    const LoadResult ours =
        Load(servers.ours->Port(), OursMonth(key, servers.token), kClients, kLoadSeconds);
    const double ratio = ours.perSecond / floor.perSecond;
    std::string oursText =
        FormatRate(ours.perSecond) + ", p99 " + FormatMillis(ours.latencies.Percentile(99));
    if (ours.failures > 0) {
        oursText += ", " + std::to_string(ours.failures) + " failed";
    }
    // All three conditions must hold. With no failures, 4,500 req/s against 8,000 gives 0.56× and
    // passes; 1,900 against 3,000 gives 0.63× but misses the 2,000 minimum. A single failed
    // request also turns the verdict to no.
    PrintRow({"R2", what, oursText,
              FormatRate(floor.perSecond) + ", p99 " + FormatMillis(floor.latencies.Percentile(99)),
              FormatRatio(ratio), goal,
              YesNo(ratio >= 0.5 && ours.perSecond >= 2000 && ours.failures == 0)});
}

void RowR5(Servers& servers) {
    HttpConnection floorConnection(servers.floor->Port());
    const Request floor = {"POST", "/empty", "{}", {}};
    const char* what = "server date (BuscarFechaServidor) vs empty request, c1";
    if (!servers.ours) {
        const Samples samples =
            Measure(kRounds * kPerRound, kPerRound / 10, [&] { Send(floorConnection, floor); });
        PrintFloorOnly("R5", what, FormatMillis(samples.Median()), "≤ 1.5×",
                       "qgncalen-server was not found");
        return;
    }
    HttpConnection oursConnection(servers.ours->Port());
    const Request ours = {"POST", "/v1/methods/BuscarFechaServidor", "{}", servers.token};
    const auto reply = nlohmann::json::parse(Send(oursConnection, ours));
    // Checked once, outside the timing, so that an error reply is not measured as if it were the
    // date.
    if (!reply.contains("value")) {
        throw std::runtime_error("BuscarFechaServidor no devolvió la fecha");
    }
    const Pair pair = MeasureAlternating(
        kRounds, kPerRound, [&] { Send(oursConnection, ours); },
        [&] { Send(floorConnection, floor); });
    const double ratio = pair.ours.Median() / pair.floor.Median();
    PrintRow({"R5", what, FormatMillis(pair.ours.Median()), FormatMillis(pair.floor.Median()),
              FormatRatio(ratio), "≤ 1.5×", YesNo(ratio <= 1.5)});
}

// Turns an exception in one row into a "not measured" line, so the rows after it still run.
void Guarded(const char* id, const char* what, const char* goal, const std::function<void()>& row) {
    try {
        row();
    } catch (const std::exception& error) {
        PrintNotMeasured(id, what, goal, error.what());
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const DataSetSpec dataSet = SmallSet();
    const MonthKey key = ProbeMonth(dataSet);
    Servers servers;
    try {
        const bool haveServer = !ServerExe().empty();
        // With the server present, the set is built by ServerPreparation under its own variant
        // name; otherwise an empty PrepareDatabase leaves it plain.
        const std::string path =
            EnsureSqliteSet(dataSet, haveServer ? "server" : "plain",
                            haveServer ? ServerPreparation(dataSet) : PrepareDatabase{});
        servers.floor = std::make_unique<FloorServer>("--sqlite", path);
        if (haveServer) {
            // The login needs the running server, and its token then serves all rows. If either
            // step throws, no row runs, not even the floor's.
            servers.ours = std::make_unique<OursServer>(path);
            servers.token = servers.ours->Login();
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_http: %s\n", error.what());
        // A failed setup still prints a line for each row id, so the table keeps its shape.
        for (const char* id : {"R1h", "R2", "R5"}) {
            PrintNotMeasured(id, "http rows", "—", error.what());
        }
        return 1;
    }
    Guarded("R1h", "open a month over http", "≤ 2.0×", [&] { RowR1h(servers, key); });
    Guarded("R2", "month-query throughput, 16 clients", "≥ 0.5×", [&] { RowR2(servers, key); });
    Guarded("R5", "server date", "≤ 1.5×", [&] { RowR5(servers); });
    // Rows that could not be measured do not change the exit code; only a failed setup returns 1.
    return 0;
}
