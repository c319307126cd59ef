// R4: opening a month through qgncalen-server on PostgreSQL, against the same prepared query
// through libpq behind the minimal keep-alive server (one round trip, same cores).
#include "CalenData.h"
#include "FloorServer.h"
#include "HttpLoad.h"
#include "OursServer.h"
#include "PgFloor.h"
#include "Stats.h"

#include <QCoreApplication>

#include <cstdio>
#include <stdexcept>

using namespace qvbench;

namespace {

// The runs timed alone take both constants as one total, 5 × 400 = 2000 calls; the alternating run
// takes them separately.
constexpr int kRounds = 5;
constexpr int kPerRound = 400;
const char* kWhat = "open a month over http, PostgreSQL, c1";
const char* kGoal = "≤ 2.0×";

// 10^5 rows: enough that the month is found through the index, quick to fill server-side.
DataSetSpec PgSet() {
    // 10 companies × 1 initials × 10 types × 1000 days = 100,000 rows. The days run from
    // 2023-06-01 to 2026-02-24, so the March 2024 that ProbeMonth asks for lies inside.
    return {"pg", 10, {"BI"}, 10, QDate(2023, 6, 1), 1000};
}

// Both parse() and at() throw, so a reply that is not JSON or has no "rows" ends the run through
// main's catch instead of counting as zero rows.
size_t RowsOf(const std::string& reply) {
    return nlohmann::json::parse(reply).at("rows").size();
}

void Run() {
    const DataSetSpec dataSet = PgSet();
    const MonthKey key = ProbeMonth(dataSet);
    PgCluster cluster;
    cluster.CreateDatabase("calen");
    const bool haveServer = !ServerExe().empty();
    if (haveServer) {
        ServerPreparation(dataSet)(cluster.Uri("calen"));
    }
    {
        // The block destroys the filling connection before anything is timed.
        PgConnection conn(cluster.ConnInfo("calen"));
        FillPgSet(conn, dataSet);
    }
    {
        PgMonthQuery direct(cluster.ConnInfo("calen"));
        const Samples samples =
            Measure(kRounds * kPerRound, kPerRound / 10, [&] { direct.Run(key); });
        std::fprintf(stderr, "R4: the prepared query alone through libpq: %s\n",
                     FormatMillis(samples.Median()).c_str());
    }
    FloorServer floorServer("--pg", cluster.ConnInfo("calen"));
    HttpConnection floorConnection(floorServer.Port());
    const Request floor = {"POST", "/month", MonthRequestBody(key), {}};
    // March has 31 days, one row each. The check is made once, ahead of the timing, because the
    // timed lambdas do not look at the reply.
    if (RowsOf(Send(floorConnection, floor)) != 31) {
        throw std::runtime_error("el servidor mínimo no devolvió las 31 filas del mes");
    }
    // Without the server the floor is still worth a figure; this path returns normally, so the
    // exit code stays 0.
    if (!haveServer) {
        const Samples samples =
            Measure(kRounds * kPerRound, kPerRound / 10, [&] { Send(floorConnection, floor); });
        PrintFloorOnly("R4", kWhat, FormatMillis(samples.Median()), kGoal,
                       "qgncalen-server was not found");
        return;
    }
    OursServer server(cluster.Uri("calen"));
    HttpConnection oursConnection(server.Port());
    const Request ours = {"POST", "/v1/providers/DtssPGnCalenMes/records", MonthRequestBody(key),
                          server.Login()};
    if (RowsOf(Send(oursConnection, ours)) != 31) {
        throw std::runtime_error("qgncalen-server no devolvió las 31 filas del mes");
    }
    const Pair pair = MeasureAlternating(
        kRounds, kPerRound, [&] { Send(oursConnection, ours); },
        [&] { Send(floorConnection, floor); });
    // With medians of 0.8 ms and 0.5 ms the ratio is 1.6, which meets the goal.
    const double ratio = pair.ours.Median() / pair.floor.Median();
    PrintRow({"R4", kWhat, FormatMillis(pair.ours.Median()), FormatMillis(pair.floor.Median()),
              FormatRatio(ratio), kGoal, YesNo(ratio <= 2.0)});
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        Run();
    } catch (const std::exception& error) {
        PrintNotMeasured("R4", kWhat, kGoal, error.what());
        return 1;
    }
    return 0;
}
