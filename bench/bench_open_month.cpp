// R1 (open a month on SQLite, locally) and R7 (the same at 10^7 rows against 10^3 rows).
#include "CalenData.h"
#include "OursServer.h"
#include "SqliteFloor.h"
#include "Stats.h"

#include <QCoreApplication>

#include <cstdio>
#include <functional>
#include <stdexcept>

#include "suite/OQuorvaCliente/SDCOMConnection.h"
#include "suite/OQuorvaCliente/Usclientdataset.h"
#include "toolkit/types/TDateTime.h"

#include "HttpLoad.h"
#include "server/core/Application.h"
#include <nlohmann/json.hpp>

using namespace qvbench;

namespace {

constexpr int kRounds = 5;
constexpr int kPerRound = 400;

// The choice hangs on whether ServerExe() gives a path. With none, the set is requested under
// "plain" with a default-constructed PrepareDatabase, so no server preparation is passed for it.
std::string EnsureSet(const DataSetSpec& dataSet) {
    if (ServerExe().empty()) {
        return EnsureSqliteSet(dataSet, "plain", PrepareDatabase{});
    }
    return EnsureServerSet(dataSet);
}

// Stops a row before its timing when a query returns the wrong number of days, since an empty or
// partial result would otherwise be timed as a fast one. The exception ends in Guarded, which
// prints the row as not measured.
void ExpectRows(int got, int expected, const char* who) {
    if (got != expected) {
        throw std::runtime_error(std::string(who) + " devolvió " + std::to_string(got) +
                                 " filas en lugar de " + std::to_string(expected));
    }
}

// The server core the "local" protocol calls in process, without the client dataset above it.
class CoreMonth {
public:
    // Opens the application and logs in once, so the password verification stays out of the timed
    // calls. The alias in the login must be the key used in config.databases.
    explicit CoreMonth(const std::string& path) {
        qgn::server::ServerConfig config;
        config.databases["bench"] = path;
        app_ = qgn::server::Application::Open(config);
        const Credentials credentials = BenchCredentials();
        const nlohmann::json login = {
            {"alias", "bench"}, {"user", credentials.user}, {"password", credentials.password}};
        // The authorization is empty here because the token does not exist until this reply is
        // parsed.
        const auto reply = Call("POST", "/v1/session", login.dump(), "");
        token_ = nlohmann::json::parse(reply).at("token").get<std::string>();
    }
    // The reply's rows are counted by the check before the timing only: reading the reply is
    // the client's part (R1), and the floor hands over its rows without any text between.
    int Run(const MonthKey& key) {
        return static_cast<int>(nlohmann::json::parse(Reply(key)).at("rows").size());
    }
    // Returns the JSON text unparsed; this is the call timed for R1c. It needs the token the
    // constructor stored.
    std::string Reply(const MonthKey& key) {
        return Call("POST", "/v1/providers/DtssPGnCalenMes/records", MonthRequestBody(key),
                    "Bearer " + token_);
    }

private:
    // Turns any status other than 200 into an exception carrying the first 200 characters of the
    // body, so a refused request can't be counted as a quick one.
    std::string Call(const std::string& method, const std::string& path, const std::string& body,
                     const std::string& authorization) {
        const qgn::server::Response response =
            app_->Handle({method, path, body, authorization, "local", {}});
        if (response.status != 200) {
            throw std::runtime_error(path + ": " + std::to_string(response.status) + " " +
                                     response.body.substr(0, 200));
        }
        return response.body;
    }
    std::unique_ptr<qgn::server::Application> app_;
    std::string token_;
};

// The module's own path: a client dataset declared as the data module declares QryGnCalenMes
// (its provider, its five input parameters), closed, given the month by name and opened through
// the connection's "local" protocol, as the month table does it. The data module itself is not
// linked: its static library carries the main form's units, which need a GUI application.
class ClientMonth {
public:
    // Connects and declares the parameters once, leaving Run only to set values, open and count.
    // The parameter names here must match the ones Run looks up.
    explicit ClientMonth(const std::string& path) {
        const Credentials credentials = BenchCredentials();
        SConnectionSettings settings;
        settings.protocol = "local";
        settings.alias = "bench";
        settings.server = QString::fromStdString(path);
        settings.user = QString::fromStdString(credentials.user);
        settings.password = QString::fromStdString(credentials.password);
        connection_.SetSettings(settings);
        connection_.Open();
        query_.SetName("QryGnCalenMes");
        query_.ProviderName = "DtssPGnCalenMes";
        query_.RemoteServer = &connection_;
        query_.Params().CreateParam(qv::ftSmallint, "PSM_COD_EMPR", qv::ptInput);
        query_.Params().CreateParam(qv::ftString, "PST_INI_TIPC", qv::ptInput);
        query_.Params().CreateParam(qv::ftSmallint, "PSM_COD_TIPC", qv::ptInput);
        query_.Params().CreateParam(qv::ftDateTime, "PDT_FEC_INIC", qv::ptInput);
        query_.Params().CreateParam(qv::ftDateTime, "PDT_FEC_FINA", qv::ptInput);
    }
    // The dataset is left open on return, so each call first closes the month of the call before
    // it, and that close is part of the time measured.
    int Run(const MonthKey& key) {
        SClientDataSet& query = query_;
        query.Close();
        // The cast narrows to 16 bits, as the ftSmallint parameter expects: a company or type code
        // above 32767 would arrive as a different number.
        query.Params().ParamByName("PSM_COD_EMPR").SetAsSmallInt(static_cast<int16_t>(key.codEmpr));
        query.Params().ParamByName("PST_INI_TIPC").SetAsString(QString::fromStdString(key.iniTipc));
        query.Params().ParamByName("PSM_COD_TIPC").SetAsSmallInt(static_cast<int16_t>(key.codTipc));
        query.Params()
            .ParamByName("PDT_FEC_INIC")
            .SetAsDateTime(qv::TDateTime::FromQDate(key.from));
        query.Params().ParamByName("PDT_FEC_FINA").SetAsDateTime(qv::TDateTime::FromQDate(key.to));
        query.Open();
        return query.RecordCount();
    }

private:
    // Declared before query_, which is given its address, so that it is destroyed after the
    // dataset that uses it.
    SDCOMConnection connection_;
    SClientDataSet query_;
};

// Runs each side once, unmeasured, to check its row count, then times both with the counts
// ignored. The side passed as ours becomes the numerator of the printed ratio.
Pair CompareMonth(const std::function<int()>& ours, const std::function<int()>& floor,
                  int expected) {
    ExpectRows(ours(), expected, "nuestra consulta");
    ExpectRows(floor(), expected, "la consulta directa");
    return MeasureAlternating(
        kRounds, kPerRound, [&] { ours(); }, [&] { floor(); });
}

// The goal is inclusive: medians of 3 and 2 give a ratio of 1.5, which still meets a goal of 1.5.
// The text in goalText is only printed, so it has to be changed together with goal.
void PrintRatioRow(const std::string& id, const std::string& what, const Pair& pair, double goal,
                   const std::string& goalText) {
    const double ratio = pair.ours.Median() / pair.floor.Median();
    PrintRow({id, what, FormatMillis(pair.ours.Median()), FormatMillis(pair.floor.Median()),
              FormatRatio(ratio), goalText, YesNo(ratio <= goal)});
}

// Expects one row per calendar day of the probed month, taking the number of days from key.from.
// Both rows use the same key and the same floor object, so R1 and R1c differ only in our side.
void RowR1(const std::string& smallPath) {
    const DataSetSpec dataSet = SmallSet();
    const MonthKey key = ProbeMonth(dataSet);
    SqliteMonthQuery floor(smallPath);
    ClientMonth client(smallPath);
    const Pair clientPair = CompareMonth([&] { return client.Run(key); },
                                         [&] { return floor.Run(key); }, key.from.daysInMonth());
    PrintRatioRow("R1", "open a month: QryGnCalenMes through SClientDataSet, local protocol",
                  clientPair, 1.5, "≤ 1.5×");
    CoreMonth core(smallPath);
    // CompareMonth doesn't fit here because the checked call and the timed one differ: Run parses
    // the reply to count its rows, while the timing uses Reply, which leaves the text unparsed.
    ExpectRows(core.Run(key), key.from.daysInMonth(), "nuestra consulta");
    ExpectRows(floor.Run(key), key.from.daysInMonth(), "la consulta directa");
    const Pair pair = MeasureAlternating(
        kRounds, kPerRound, [&] { core.Reply(key); }, [&] { floor.Run(key); });
    PrintRatioRow("R1c", "open a month, server core in process (no client dataset)", pair, 1.5,
                  "≤ 1.5×");
}

// Compares each path with itself at two sizes, the small set standing as the floor, so a ratio of
// 1.2 means the large set takes 20% longer. R7f does this with the plain query and R7 with the
// server core; growth seen only in R7 therefore comes from above the query. The fixed 31 requires
// the probe month of both sets to have 31 days.
void RowR7(const std::string& smallPath, const std::string& largePath) {
    const MonthKey smallKey = ProbeMonth(SmallSet());
    const MonthKey largeKey = ProbeMonth(LargeSet());
    SqliteMonthQuery floorSmall(smallPath);
    SqliteMonthQuery floorLarge(largePath);
    const Pair direct = CompareMonth([&] { return floorLarge.Run(largeKey); },
                                     [&] { return floorSmall.Run(smallKey); }, 31);
    PrintRatioRow("R7f", "QtSql range query at 10^7 rows vs 10^3 (the index under the data)",
                  direct, 1.2, "≤ 1.2×");
    CoreMonth small(smallPath);
    CoreMonth large(largePath);
    const Pair pair =
        CompareMonth([&] { return large.Run(largeKey); }, [&] { return small.Run(smallKey); }, 31);
    PrintRatioRow("R7", "open a month at 10^7 rows vs 10^3, server core in process", pair, 1.2,
                  "≤ 1.2×");
}

// Keeps the failure of one row from stopping the next, as R7 is still tried after R1 throws.
void Guarded(const char* id, const char* what, const char* goal, const std::function<void()>& row) {
    try {
        row();
    } catch (const std::exception& error) {
        PrintNotMeasured(id, what, goal, error.what());
    }
}

} // namespace

int main(int argc, char** argv) {
    // Created before any database work because QtSql needs an application object to load its
    // drivers.
    QCoreApplication app(argc, argv);
    std::string smallPath;
    std::string largePath;
    try {
        // Both sets are made ready before any row is measured, so a failure with either one
        // reports R1 and R7 alike as not measured and ends with code 1.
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
    // Reached even when Guarded caught an exception: the exit code tells only whether the data
    // sets could be prepared, and a failed row shows in the printed output.
    return 0;
}
