// R1 (open a month on SQLite, locally) and R7 (the same at 10^7 rows against 10^3 rows).
#include "CalenData.h"
#include "OursServer.h"
#include "SqliteFloor.h"
#include "Stats.h"

#include <QCoreApplication>

#include <cstdio>
#include <functional>
#include <stdexcept>

#ifdef QV_HAVE_SERVER_CORE
#include "HttpLoad.h"
#include <Application.h>
#include <nlohmann/json.hpp>
#endif

using namespace qvbench;

namespace {

constexpr int kRounds = 5;
constexpr int kPerRound = 400;

std::string DataVariant() {
    return ServerExe().empty() ? "plain" : "server";
}

std::string EnsureSet(const DataSetSpec& spec) {
    const PrepareDatabase prepare =
        ServerExe().empty() ? PrepareDatabase{} : ServerPreparation(spec);
    return EnsureSqliteSet(spec, DataVariant(), prepare);
}

void ExpectRows(int got, int expected, const char* who) {
    if (got != expected) {
        throw std::runtime_error(std::string(who) + " devolvió " + std::to_string(got) +
                                 " filas en lugar de " + std::to_string(expected));
    }
}

#ifdef QV_HAVE_SERVER_CORE
// The server core the "local" protocol calls in process, without the client dataset above it.
class CoreMonth {
public:
    explicit CoreMonth(const std::string& path) {
        qgn::server::ServerConfig config;
        config.databases["bench"] = path;
        app_ = qgn::server::Application::Open(config);
        const Credentials credentials = BenchCredentials();
        const nlohmann::json login = {
            {"alias", "bench"}, {"user", credentials.user}, {"password", credentials.password}};
        const auto reply = Call("POST", "/v1/session", login.dump(), "");
        token_ = nlohmann::json::parse(reply).at("token").get<std::string>();
    }
    int Run(const MonthKey& key) {
        const auto reply = Call("POST", "/v1/providers/DtssPGnCalenMes/records",
                                MonthRequestBody(key), "Bearer " + token_);
        return static_cast<int>(nlohmann::json::parse(reply).at("rows").size());
    }

private:
    std::string Call(const std::string& method, const std::string& path, const std::string& body,
                     const std::string& authorization) {
        const qgn::server::Response response =
            app_->Handle({method, path, body, authorization, "local"});
        if (response.status != 200) {
            throw std::runtime_error(path + ": " + std::to_string(response.status) + " " +
                                     response.body.substr(0, 200));
        }
        return response.body;
    }
    std::unique_ptr<qgn::server::Application> app_;
    std::string token_;
};
#endif

Pair CompareMonth(const std::function<int()>& ours, const std::function<int()>& floor,
                  int expected) {
    ExpectRows(ours(), expected, "nuestra consulta");
    ExpectRows(floor(), expected, "la consulta directa");
    return MeasureAlternating(
        kRounds, kPerRound, [&] { ours(); }, [&] { floor(); });
}

void PrintRatioRow(const std::string& id, const std::string& what, const Pair& pair, double goal,
                   const std::string& goalText) {
    const double ratio = pair.ours.Median() / pair.floor.Median();
    PrintRow({id, what, FormatMillis(pair.ours.Median()), FormatMillis(pair.floor.Median()),
              FormatRatio(ratio), goalText, YesNo(ratio <= goal)});
}

void RowR1(const std::string& smallPath) {
    const DataSetSpec spec = SmallSet();
    const MonthKey key = ProbeMonth(spec);
    SqliteMonthQuery floor(smallPath);
    const char* what = "open a month (31 rows), SQLite, local";
#ifdef QV_HAVE_CLIENT_DATA
    // The client dataset's own path lands here once its public interface is settled.
#endif
    const Samples floorOnly = Measure(kRounds * kPerRound, kPerRound / 10, [&] { floor.Run(key); });
#ifdef QV_HAVE_SERVER_CORE
    CoreMonth core(smallPath);
    const Pair pair = CompareMonth([&] { return core.Run(key); }, [&] { return floor.Run(key); },
                                   key.from.daysInMonth());
    PrintRatioRow("R1c", "open a month, server core in process (no client dataset)", pair, 1.5,
                  "≤ 1.5×");
#endif
    PrintFloorOnly("R1", what, FormatMillis(floorOnly.Median()), "≤ 1.5×",
                   "QryGnCalenMes through SClientDataSet is not built yet");
}

void RowR7(const std::string& smallPath, const std::string& largePath) {
    const MonthKey smallKey = ProbeMonth(SmallSet());
    const MonthKey largeKey = ProbeMonth(LargeSet());
    SqliteMonthQuery floorSmall(smallPath);
    SqliteMonthQuery floorLarge(largePath);
    const Pair direct = CompareMonth([&] { return floorLarge.Run(largeKey); },
                                     [&] { return floorSmall.Run(smallKey); }, 31);
    PrintRatioRow("R7f", "QtSql range query at 10^7 rows vs 10^3 (the index under the data)",
                  direct, 1.2, "≤ 1.2×");
#ifdef QV_HAVE_SERVER_CORE
    CoreMonth small(smallPath);
    CoreMonth large(largePath);
    const Pair pair =
        CompareMonth([&] { return large.Run(largeKey); }, [&] { return small.Run(smallKey); }, 31);
    PrintRatioRow("R7", "open a month at 10^7 rows vs 10^3, server core in process", pair, 1.2,
                  "≤ 1.2×");
#else
    PrintNotMeasured("R7", "open a month at 10^7 rows vs 10^3", "≤ 1.2×",
                     "the application server core is not built yet");
#endif
}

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
    std::string smallPath;
    std::string largePath;
    try {
        smallPath = EnsureSet(SmallSet());
        largePath = EnsureSet(LargeSet());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_open_month: %s\n", error.what());
        PrintNotMeasured("R1", "open a month, SQLite", "≤ 1.5×", error.what());
        PrintNotMeasured("R7", "open a month at 10^7 rows", "≤ 1.2×", error.what());
        return 1;
    }
    Guarded("R1", "open a month, SQLite", "≤ 1.5×", [&] { RowR1(smallPath); });
    Guarded("R7", "open a month at 10^7 rows", "≤ 1.2×", [&] { RowR7(smallPath, largePath); });
    return 0;
}
