// X1: the explanation of one day (POST /v1/history/explain) at 10^7 stored days and 10^7 history
// rows, in process on a SQLite file, for a type that follows Colombia's holiday rules. The floor
// is one indexed read of the day's row and one of its newest history rows, through SQLite's own
// calls on the same file, in the same rounds. The history is made once beside the cached set of
// days (every day's insert as its history row, and a few changes more of the probed day) and kept
// in the cache with it.
#include "OursServer.h"
#include "Stats.h"

#include <QCoreApplication>
#include <QDate>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <stdexcept>

#include "server/core/Application.h"

using namespace qvbench;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 8;
constexpr int kPerRound = 50;
constexpr double kGoalMicros = 5000.0;
constexpr const char* kGoal = "≤ 5 ms median";
// The day explained: a Tuesday of the probed month, with changes of its own beside its insert.
const QDate kDay(2024, 3, 12);

void Exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error != nullptr ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(sql + ": " + text);
    }
}

std::string KeyWhere(const MonthKey& key) {
    return "cod_empr = " + std::to_string(key.codEmpr) + " and ini_tipc = '" + key.iniTipc +
           "' and cod_tipc = " + std::to_string(key.codTipc);
}

// The set of days with a history row for each, made once from the server's cached set.
std::string EnsureHistorySet(const DataSetSpec& dataSet, const MonthKey& key) {
    // The cached set is shared with the other programs: only its copy is brought to this
    // server's schema.
    const std::string days = EnsureSqliteSet(dataSet, "server", ServerPreparation(dataSet));
    const fs::path target =
        fs::path(CacheDir()) / ("gn_calen-" + dataSet.name + "-explain-v1.sqlite");
    if (fs::exists(target)) {
        BringUpToDate(target.string());
        return target.string();
    }
    const auto start = std::chrono::steady_clock::now();
    const std::string building = target.string() + ".building";
    fs::copy_file(days, building, fs::copy_options::overwrite_existing);
    sqlite3* db = nullptr;
    if (sqlite3_open(building.c_str(), &db) != SQLITE_OK) {
        throw std::runtime_error("no se pudo abrir " + building);
    }
    try {
        Exec(db, "pragma journal_mode = delete");
        Exec(db, "pragma synchronous = off");
        Exec(db, "pragma cache_size = -262144");
        Exec(db, "begin");
        // In the order of the history's index, so that it is only ever appended to.
        Exec(db, "insert into qgn_history (cod_empr, ini_tipc, cod_tipc, fec_cale, operation, "
                 "old_tip_dias, old_ind_labo, new_tip_dias, new_ind_labo, user_code, changed_at, "
                 "client) select cod_empr, ini_tipc, cod_tipc, fec_cale, 'insert', null, null, "
                 "tip_dias, ind_labo, 'BENCH', '2024-01-01 00:00:00', 'local' from gn_calen "
                 "order by cod_empr, ini_tipc, cod_tipc, fec_cale");
        const std::string day = kDay.toString(Qt::ISODate).toStdString();
        for (const char* change :
             {"'H', 'S', 'F', 'N'", "'F', 'N', 'H', 'N'", "'H', 'N', 'H', 'S'"}) {
            Exec(db, "insert into qgn_history (cod_empr, ini_tipc, cod_tipc, fec_cale, operation, "
                     "old_tip_dias, old_ind_labo, new_tip_dias, new_ind_labo, user_code, "
                     "changed_at, client) values (" +
                         std::to_string(key.codEmpr) + ", '" + key.iniTipc + "', " +
                         std::to_string(key.codTipc) + ", '" + day + "', 'update', " + change +
                         ", 'BENCH', '2024-02-01 00:00:00', 'local')");
        }
        Exec(db, "commit");
        Exec(db, "analyze");
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
    fs::rename(building, target);
    BringUpToDate(target.string());
    std::fprintf(stderr, "generated the history of %lld days in %.1f s: %s\n", dataSet.Rows(),
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                 target.c_str());
    return target.string();
}

// The floor: the day's row by its key, and its newest history rows by the day's index.
class Floor {
public:
    Floor(const std::string& path, const MonthKey& key) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            throw std::runtime_error("no se pudo abrir " + path);
        }
        day_ = Prepare("select tip_dias, ind_labo, act_usua, act_hora from gn_calen where " +
                       KeyWhere(key) + " and fec_cale = ?");
        history_ = Prepare("select id, operation, old_tip_dias, old_ind_labo, new_tip_dias, "
                           "new_ind_labo, user_code, changed_at, client from qgn_history where " +
                           KeyWhere(key) + " and fec_cale = ? order by id desc limit 12");
        text_ = kDay.toString(Qt::ISODate).toStdString();
    }
    ~Floor() {
        sqlite3_finalize(day_);
        sqlite3_finalize(history_);
        sqlite3_close(db_);
    }
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;

    int Read() { return Run(day_) + Run(history_); }

private:
    sqlite3_stmt* Prepare(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
        }
        return statement;
    }

    int Run(sqlite3_stmt* statement) {
        sqlite3_bind_text(statement, 1, text_.c_str(), static_cast<int>(text_.size()),
                          SQLITE_STATIC);
        int rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                sqlite3_column_text(statement, column);
            }
            ++rows;
        }
        sqlite3_reset(statement);
        return rows;
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* day_ = nullptr;
    sqlite3_stmt* history_ = nullptr;
    std::string text_;
};

class Ours {
public:
    Ours(const std::string& path, const MonthKey& key) : key_(key) {
        qgn::server::ServerConfig config;
        config.databases["bench"] = path;
        config.holidayDir = QV_HOLIDAYS_DIR;
        app_ = qgn::server::Application::Open(config);
        const Credentials credentials = BenchCredentials();
        const json reply = Call(
            "/v1/session", {{"user", credentials.user}, {"password", credentials.password}}, false);
        token_ = "Bearer " + reply["token"].get<std::string>();
        // The type follows rules, so that each explanation also evaluates them.
        Call("/v1/holidays/settings-save", {{"cod_empr", key.codEmpr},
                                            {"ini_tipc", key.iniTipc},
                                            {"cod_tipc", key.codTipc},
                                            {"country", "CO"}});
    }

    json Explain() {
        return Call("/v1/history/explain", {{"cod_empr", key_.codEmpr},
                                            {"ini_tipc", key_.iniTipc},
                                            {"cod_tipc", key_.codTipc},
                                            {"date", kDay.toString(Qt::ISODate).toStdString()}});
    }

private:
    json Call(const std::string& path, const json& body, bool authorised = true) {
        const auto reply =
            app_->Handle({"POST", path, body.dump(), authorised ? token_ : "", "local", ""});
        if (reply.status != 200) {
            throw std::runtime_error(path + ": " + reply.body);
        }
        return json::parse(reply.body);
    }

    MonthKey key_;
    std::unique_ptr<qgn::server::Application> app_;
    std::string token_;
};

const char* const kWhat =
    "explain one day at 10^7 days and 10^7 history rows, in process, SQLite (type with rules)";

void Run() {
    const DataSetSpec dataSet = LargeSet();
    const MonthKey key = ProbeMonth(dataSet);
    const std::string path = EnsureHistorySet(dataSet, key);
    Ours ours(path, key);
    const json first = ours.Explain();
    if (first["earlier"].size() < 3u || first["holiday"].is_null()) {
        throw std::runtime_error("the probed day does not explain as set up: " + first.dump());
    }
    Floor floor(path, key);
    if (floor.Read() < 2) {
        throw std::runtime_error("the floor read too few rows");
    }
    const Pair pair = MeasureAlternating(
        kRounds, kPerRound, [&] { ours.Explain(); }, [&] { floor.Read(); });
    const double ratio = pair.ours.Median() / pair.floor.Median();
    PrintRow({"X1", kWhat, FormatMillis(pair.ours.Median()), FormatMillis(pair.floor.Median()),
              FormatRatio(ratio), kGoal, YesNo(pair.ours.Median() <= kGoalMicros)});
    std::fprintf(stderr, "X1: ours p90 %s, floor p90 %s\n",
                 FormatMillis(pair.ours.Percentile(90)).c_str(),
                 FormatMillis(pair.floor.Percentile(90)).c_str());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    try {
        Run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_explain: %s\n", error.what());
        PrintNotMeasured("X1", kWhat, kGoal, error.what());
        return 1;
    }
    return 0;
}
