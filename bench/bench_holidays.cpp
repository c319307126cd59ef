// Holidays from rules: a preview plus its apply with "Generar año" for one calendar type and one
// year, and "Generar año" for 100 types, in process on a SQLite file with the server's journal
// and sync mode. The floor writes the same gn_calen rows with one prepared insert in one
// transaction through QtSql, in the same run, on the same file. Since every day a bulk write
// changes is also recorded in the change history, a second floor writes the same rows and their
// history rows, one prepared insert per table in one transaction: the rows marked "h" set ours
// beside it.
#include "SqliteFloor.h"
#include "Stats.h"

#include <QCoreApplication>
#include <QDate>
#include <QSqlError>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

#include "server/core/Admin.h"
#include "server/core/Application.h"

using namespace qvbench;
namespace fs = std::filesystem;

namespace {

constexpr int kYear = 2026;
constexpr int kRounds = 5;
constexpr int kManyTypes = 100;

// One type per measured write: every apply and every floor finds its year empty.
constexpr int kFloorTypeBase = 10000;
constexpr int kOursTypeBase = 20000;
constexpr int kHistoryFloorTypeBase = 30000;

const char* const kGoal = "≤ 2×";

class Floor {
public:
    // With history, each day also gets the change history's row of an inserted day.
    Floor(const std::string& path, bool history) : name_(UniqueConnectionName("floor-holidays")) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name_);
        db.setDatabaseName(QString::fromStdString(path));
        if (!db.open()) {
            throw std::runtime_error(db.lastError().text().toStdString());
        }
        QSqlQuery pragma(db);
        for (const char* sql : {"pragma journal_mode = wal", "pragma synchronous = full"}) {
            if (!pragma.exec(sql)) {
                throw std::runtime_error(pragma.lastError().text().toStdString());
            }
        }
        insert_ = std::make_unique<QSqlQuery>(db);
        if (!insert_->prepare("insert into gn_calen (cod_empr, cod_tipc, ini_tipc, fec_cale, "
                              "tip_dias, ind_labo, act_usua, act_hora, act_esta) values (1, ?, "
                              "'BI', ?, ?, ?, 'BENCH', '2026-01-01 00:00:00', 'A')")) {
            throw std::runtime_error(insert_->lastError().text().toStdString());
        }
        if (history) {
            history_ = std::make_unique<SqliteHistoryInsert>(db);
        }
    }
    ~Floor() {
        history_.reset();
        insert_.reset();
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }

    // Every day of the year of each type, all in one transaction.
    void WriteYears(int firstType, int types) {
        QSqlDatabase db = QSqlDatabase::database(name_);
        if (!db.transaction()) {
            throw std::runtime_error(db.lastError().text().toStdString());
        }
        for (int type = firstType; type < firstType + types; ++type) {
            for (QDate day(kYear, 1, 1); day.year() == kYear; day = day.addDays(1)) {
                const bool sunday = day.dayOfWeek() == 7;
                const QString date = day.toString(Qt::ISODate);
                const QString tip = sunday ? "D" : "H";
                const QString labo = sunday ? "N" : "S";
                insert_->addBindValue(type);
                insert_->addBindValue(date);
                insert_->addBindValue(tip);
                insert_->addBindValue(labo);
                if (!insert_->exec()) {
                    throw std::runtime_error(insert_->lastError().text().toStdString());
                }
                if (history_) {
                    history_->InsertDay(1, "BI", type, date, tip, labo);
                }
            }
        }
        if (!db.commit()) {
            throw std::runtime_error(db.lastError().text().toStdString());
        }
    }

private:
    QString name_;
    std::unique_ptr<QSqlQuery> insert_;
    std::unique_ptr<SqliteHistoryInsert> history_;
};

void AddTypes(const std::string& path, int first, int count) {
    const QString name = UniqueConnectionName("bench-types");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(QString::fromStdString(path));
        if (!db.open() || !db.transaction()) {
            throw std::runtime_error(db.lastError().text().toStdString());
        }
        QSqlQuery insert(db);
        const bool prepared = insert.prepare(
            "insert into gn_tipca (cod_empr, cod_tipc, ini_tipc, nom_tipc, act_usua, "
            "act_hora, act_esta) values (1, ?, 'BI', 'BENCH', 'BENCH', "
            "'2026-01-01 00:00:00', 'A')");
        if (!prepared) {
            throw std::runtime_error(insert.lastError().text().toStdString());
        }
        for (int type = first; type < first + count; ++type) {
            insert.addBindValue(type);
            if (!insert.exec()) {
                throw std::runtime_error(insert.lastError().text().toStdString());
            }
        }
        db.commit();
    }
    QSqlDatabase::removeDatabase(name);
}

using nlohmann::json;

class Ours {
public:
    explicit Ours(const std::string& path) {
        // A throw-away database: the password only has to be one the server accepts.
        const std::string password = "bench-holidays-" + std::to_string(::getpid());
        const std::string user = qgn::server::admin::SeedDemo(path, password);
        qgn::server::ServerConfig config;
        config.databases["bench"] = path;
        config.holidayDir = QV_HOLIDAYS_DIR;
        app_ = qgn::server::Application::Open(config);
        const json login = {{"user", user}, {"password", password}};
        const json reply = Call("/v1/session", login, false);
        token_ = "Bearer " + reply["token"].get<std::string>();
    }

    json Call(const std::string& path, const json& body, bool authorised = true) {
        const auto reply =
            app_->Handle({"POST", path, body.dump(), authorised ? token_ : "", "local", ""});
        if (reply.status != 200) {
            throw std::runtime_error(path + ": " + reply.body);
        }
        return json::parse(reply.body);
    }

    static json Type(int type) {
        return {{"cod_empr", 1},
                {"ini_tipc", "BI"},
                {"cod_tipc", type},
                {"year", kYear},
                {"country", "CO"}};
    }

    // What the dialog does: the preview, then the apply of the rows a person leaves checked.
    void PreviewAndApply(int type) {
        json body = Type(type);
        const json preview = Call("/v1/holidays/preview", body);
        json rows = json::array();
        for (const json& row : preview["rows"]) {
            if (row["status"] != "manual" && row["status"] != "sujeto a decreto") {
                rows.push_back(row);
            }
        }
        body["rows"] = rows;
        body["fill_year"] = true;
        Call("/v1/holidays/apply", body);
    }

    // "Generar año" for consecutive types in one call, as a roll-forward of a company makes it.
    void FillYears(int firstType, int types) {
        json list = json::array();
        for (int type = firstType; type < firstType + types; ++type) {
            list.push_back({{"ini_tipc", "BI"}, {"cod_tipc", type}});
        }
        Call("/v1/holidays/fill", {{"cod_empr", 1}, {"year", kYear}, {"types", list}});
    }

private:
    std::unique_ptr<qgn::server::Application> app_;
    std::string token_;
};

void Report(const std::string& id, const std::string& what, const Samples& ours,
            const Samples& floor) {
    const double ratio = ours.Median() / floor.Median();
    PrintRow({id, what, FormatMillis(ours.Median()), FormatMillis(floor.Median()),
              FormatRatio(ratio), kGoal, YesNo(ratio <= 2.0)});
}

void Run(const std::string& path) {
    // The server's own init makes the schema the floor writes into.
    Ours ours(path);
    // Each measured write, warm-ups included, takes types of its own: ours, the floor and the
    // floor with history each from a range far apart.
    const int perRange = 3 * kRounds * (kManyTypes + 1);
    AddTypes(path, kFloorTypeBase, perRange);
    AddTypes(path, kOursTypeBase, perRange);
    AddTypes(path, kHistoryFloorTypeBase, perRange);
    Floor floor(path, false);
    Floor historyFloor(path, true);
    int oursNext = kOursTypeBase;
    int floorNext = kFloorTypeBase;
    int historyNext = kHistoryFloorTypeBase;
    const Triple one = MeasureAlternating(
        kRounds, 1, [&] { ours.PreviewAndApply(oursNext++); },
        [&] { floor.WriteYears(floorNext++, 1); },
        [&] { historyFloor.WriteYears(historyNext++, 1); });
    Report("H1", "preview + apply with Generar año, 1 type, 1 year (365 rows)", one.ours,
           one.floor);
    Report("H1h",
           "preview + apply with Generar año, 1 type, 1 year (365 rows), floor also writing "
           "their history rows",
           one.ours, one.secondFloor);
    const Triple many = MeasureAlternating(
        kRounds, 1,
        [&] {
            ours.FillYears(oursNext, kManyTypes);
            oursNext += kManyTypes;
        },
        [&] {
            floor.WriteYears(floorNext, kManyTypes);
            floorNext += kManyTypes;
        },
        [&] {
            historyFloor.WriteYears(historyNext, kManyTypes);
            historyNext += kManyTypes;
        });
    Report("H2", "Generar año for 100 types (36 500 rows)", many.ours, many.floor);
    Report("H2h", "Generar año for 100 types (36 500 rows), floor also writing their history rows",
           many.ours, many.secondFloor);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const fs::path dir =
        fs::temp_directory_path() / ("qv-bench-holidays-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "holidays.db").string();
    int status = 0;
    try {
        Run(path);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_holidays: %s\n", error.what());
        status = 1;
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return status;
}
