// H1: what the change history costs a save. A month is saved as the server saves it, each day
// its own committed transaction, SQLite in the server's journal and sync mode; once with the
// statements the history adds (the history row of each day, which for an update copies the
// row's old values as the server's does) and once without them, in alternating rounds of the
// same run, each on types of its own. The same saves through the server core (with its
// history) are printed beside the floor without history, for the whole path's cost.
#include "PgFloor.h"
#include "SqliteFloor.h"
#include "Stats.h"

#include <QCoreApplication>
#include <QDate>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>

#include "server/core/Admin.h"
#include "server/core/Application.h"
#include "server/core/access/Sessions.h"
#include "server/core/resources/History.h"
#include "server/core/storage/Catalog.h"
#include "server/core/storage/Database.h"
#include "server/core/storage/writes/HistoryRows.h"

using namespace qvbench;
namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 6;
constexpr int kSavesPerRound = 8;
constexpr const char* kGoal = "≤ 1.15×";

// The history row of a day as the server stores it, bound in the order of the server's insert.
const QString kHistoryInsert =
    "insert into qgn_history (cod_empr, ini_tipc, cod_tipc, fec_cale, operation, old_tip_dias, "
    "old_ind_labo, new_tip_dias, new_ind_labo, old_nom_tipc, new_nom_tipc, user_code, "
    "changed_at, client) values (1, 'BI', ?, ?, ?, ?, ?, ?, ?, null, null, 'BENCH', "
    "'2024-01-02 00:00:00', 'local')";
const QString kInsert = QStringLiteral("insert");

void Direct(QSqlDatabase& db, const QString& sql) {
    QSqlQuery query(db);
    if (!query.exec(sql)) {
        throw std::runtime_error(sql.toStdString() + ": " + query.lastError().text().toStdString());
    }
}

// A statement of SQLite's own, prepared once and bound value by value, as the server binds
// the statements of a saved day on SQLite.
class RawStatement {
public:
    RawStatement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(db));
        }
    }
    ~RawStatement() { sqlite3_finalize(statement_); }
    RawStatement(const RawStatement&) = delete;
    RawStatement& operator=(const RawStatement&) = delete;

    RawStatement& Int(int value) {
        Check(sqlite3_bind_int(statement_, ++bound_, value));
        return *this;
    }
    RawStatement& Text(const std::string& value) {
        Check(sqlite3_bind_text(statement_, ++bound_, value.data(), static_cast<int>(value.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    RawStatement& Null() {
        Check(sqlite3_bind_null(statement_, ++bound_));
        return *this;
    }
    // Runs it and returns how many rows it changed.
    int Run() {
        const int result = sqlite3_step(statement_);
        const std::string error = sqlite3_errmsg(db_);
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
        bound_ = 0;
        if (result != SQLITE_DONE && result != SQLITE_ROW) {
            throw std::runtime_error(sqlite3_sql(statement_) + std::string(": ") + error);
        }
        return sqlite3_changes(db_);
    }

private:
    void Check(int result) {
        if (result != SQLITE_OK) {
            throw std::runtime_error(std::string("bind: ") + sqlite3_errstr(result));
        }
    }

    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
    int bound_ = 0;
};

// One connection with the statements a day's save runs on the server, in the server's form
// and bound through SQLite's own calls as the server binds them: the insert asks for its
// calendar type itself, the history rows carry every value bound, and the history row of an
// update copies the row's old values as it is stored, so nothing is read back first.
class DayWriter {
public:
    explicit DayWriter(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
            const std::string error = sqlite3_errmsg(db_);
            sqlite3_close(db_);
            throw std::runtime_error("no se pudo abrir " + path + ": " + error);
        }
        for (const char* pragma : {"pragma journal_mode = wal", "pragma foreign_keys = on",
                                   "pragma synchronous = full", "pragma busy_timeout = 10000"}) {
            if (sqlite3_exec(db_, pragma, nullptr, nullptr, nullptr) != SQLITE_OK) {
                throw std::runtime_error(std::string(pragma) + ": " + sqlite3_errmsg(db_));
            }
        }
        begin_ = std::make_unique<RawStatement>(db_, "begin");
        commit_ = std::make_unique<RawStatement>(db_, "commit");
        insert_ = std::make_unique<RawStatement>(
            db_, "insert into gn_calen (cod_empr, cod_tipc, ini_tipc, fec_cale, tip_dias, "
                 "ind_labo, act_usua, act_hora, act_esta) select ?, ?, ?, ?, ?, ?, ?, ?, ? "
                 "where exists (select 1 from gn_tipca where cod_empr = ? and cod_tipc = ? and "
                 "ini_tipc = ?)");
        update_ = std::make_unique<RawStatement>(
            db_, "update gn_calen set tip_dias = ?, ind_labo = ?, act_usua = ?, act_hora = ? "
                 "where cod_empr = ? and cod_tipc = ? and ini_tipc = ? and fec_cale = ?");
        history_ = std::make_unique<RawStatement>(
            db_, "insert into qgn_history (cod_empr, ini_tipc, cod_tipc, fec_cale, operation, "
                 "old_tip_dias, old_ind_labo, new_tip_dias, new_ind_labo, old_nom_tipc, "
                 "new_nom_tipc, user_code, changed_at, client) values (?, ?, ?, ?, ?, ?, ?, ?, "
                 "?, ?, ?, ?, ?, ?)");
        inPlace_ = std::make_unique<RawStatement>(
            db_, "insert into qgn_history (cod_empr, ini_tipc, cod_tipc, fec_cale, operation, "
                 "old_tip_dias, old_ind_labo, new_tip_dias, new_ind_labo, old_nom_tipc, "
                 "new_nom_tipc, user_code, changed_at, client) select ?, ?, ?, ?, 'update', "
                 "tip_dias, ind_labo, ?, ?, null, null, ?, ?, ? from gn_calen where cod_empr = "
                 "? and cod_tipc = ? and ini_tipc = ? and fec_cale = ?");
    }
    ~DayWriter() {
        begin_.reset();
        commit_.reset();
        insert_.reset();
        update_.reset();
        history_.reset();
        inPlace_.reset();
        sqlite3_close(db_);
    }
    DayWriter(const DayWriter&) = delete;
    DayWriter& operator=(const DayWriter&) = delete;

    void SaveNewMonth(int type, int year, int month, bool history) {
        const QDate first(year, month, 1);
        for (int d = 0; d < first.daysInMonth(); ++d) {
            const std::string day = first.addDays(d).toString(Qt::ISODate).toStdString();
            begin_->Run();
            const int stored = insert_->Int(1)
                                   .Int(type)
                                   .Text(kInitials)
                                   .Text(day)
                                   .Text("H")
                                   .Text("S")
                                   .Text(kUser)
                                   .Text(kStamp)
                                   .Text("A")
                                   .Int(1)
                                   .Int(type)
                                   .Text(kInitials)
                                   .Run();
            if (stored != 1) {
                throw std::runtime_error("the day's calendar type is missing");
            }
            if (history) {
                history_->Int(1)
                    .Text(kInitials)
                    .Int(type)
                    .Text(day)
                    .Text("insert")
                    .Null()
                    .Null()
                    .Text("H")
                    .Text("S")
                    .Null()
                    .Null()
                    .Text(kUser)
                    .Text(kStamp)
                    .Text(kClient)
                    .Run();
            }
            commit_->Run();
        }
    }

    // Every day of the month made a holiday that is not worked, which must differ from what it
    // holds: an update that leaves a row as it was writes no page.
    void ReclassifyMonth(int type, int year, int month, bool history) {
        const QDate first(year, month, 1);
        for (int d = 0; d < first.daysInMonth(); ++d) {
            const std::string day = first.addDays(d).toString(Qt::ISODate).toStdString();
            begin_->Run();
            if (history) {
                inPlace_->Int(1)
                    .Text(kInitials)
                    .Int(type)
                    .Text(day)
                    .Text("F")
                    .Text("N")
                    .Text(kUser)
                    .Text(kStamp)
                    .Text(kClient)
                    .Int(1)
                    .Int(type)
                    .Text(kInitials)
                    .Text(day)
                    .Run();
            }
            const int changed = update_->Text("F")
                                    .Text("N")
                                    .Text(kUser)
                                    .Text(kStamp)
                                    .Int(1)
                                    .Int(type)
                                    .Text(kInitials)
                                    .Text(day)
                                    .Run();
            if (changed != 1) {
                throw std::runtime_error("the day to reclassify is missing");
            }
            commit_->Run();
        }
    }

private:
    inline static const std::string kInitials = "BI";
    inline static const std::string kUser = "BENCH";
    inline static const std::string kStamp = "2024-01-02 00:00:00";
    inline static const std::string kClient = "local";

    sqlite3* db_ = nullptr;
    std::unique_ptr<RawStatement> begin_, commit_, insert_, update_, history_, inPlace_;
};

// A trial of the history table's layout in place of the one init made, to weigh what each part
// costs: the words of QV_BENCH_HISTORY_SCHEMA add an AUTOINCREMENT key ("autoincrement"), the
// index on changed_at ("changed"), or leave out the index by day ("noday").
void TrySchema(const std::string& path, const QString& trial) {
    const QStringList words = trial.split(',', Qt::SkipEmptyParts);
    const QString name = UniqueConnectionName("history-trial");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(QString::fromStdString(path));
        if (!db.open()) {
            throw std::runtime_error("no se pudo abrir " + path);
        }
        Direct(db, "drop table qgn_history");
        Direct(db, "create table qgn_history (id integer primary key" +
                       QString(words.contains("autoincrement") ? " autoincrement" : "") +
                       ", cod_empr smallint not null, ini_tipc varchar(2) not null, "
                       "cod_tipc smallint not null, fec_cale date, operation varchar(6) not "
                       "null, old_tip_dias char(1), old_ind_labo char(1), new_tip_dias char(1), "
                       "new_ind_labo char(1), old_nom_tipc varchar(30), new_nom_tipc "
                       "varchar(30), user_code varchar(8) not null, changed_at timestamp not "
                       "null, client varchar(64) not null)");
        if (!words.contains("noday")) {
            Direct(db, "create index qgn_history_day on qgn_history (cod_empr, ini_tipc, "
                       "cod_tipc, fec_cale)");
        }
        if (words.contains("changed")) {
            Direct(db, "create index qgn_history_changed on qgn_history (changed_at)");
        }
    }
    QSqlDatabase::removeDatabase(name);
    std::printf("history schema on trial: %s\n", qPrintable(trial));
}

// Each save takes a month no other save of its arm used: round r, save s is month r * n + s.
struct Slot {
    int year;
    int month;
};
Slot SlotOf(int index) {
    return {2000 + index / 12, 1 + index % 12};
}

void PrintRatio(const std::string& id, const std::string& what, const Samples& with,
                const Samples& without, const char* goal, double limit) {
    const double ratio = with.Median() / without.Median();
    PrintRow({id, what, FormatMillis(with.Median()), FormatMillis(without.Median()),
              FormatRatio(ratio), goal, YesNo(ratio <= limit)});
}

// The floor pair: the history's own statements, with them on type 1 and without on type 2.
// Each arm keeps its own month counter, warm-up saves included, so no save meets a day another
// one stored.
void MeasureFloor(DayWriter& writer) {
    int withIndex = 0;
    int withoutIndex = 0;
    const Pair inserts = MeasureAlternating(
        kRounds, kSavesPerRound,
        [&] {
            const Slot slot = SlotOf(withIndex++);
            writer.SaveNewMonth(1, slot.year, slot.month, true);
        },
        [&] {
            const Slot slot = SlotOf(withoutIndex++);
            writer.SaveNewMonth(2, slot.year, slot.month, false);
        });
    PrintRatio("H1", "save a new month (31 committed inserts), with history / without",
               inserts.ours, inserts.floor, kGoal, 1.15);
    // The months just saved, each reclassified.
    const int saved = std::min(withIndex, withoutIndex);
    withIndex = 0;
    withoutIndex = 0;
    const Pair updates = MeasureAlternating(
        kRounds, std::max(1, saved / kRounds - 1),
        [&] {
            const Slot slot = SlotOf(withIndex++ % saved);
            writer.ReclassifyMonth(1, slot.year, slot.month, true);
        },
        [&] {
            const Slot slot = SlotOf(withoutIndex++ % saved);
            writer.ReclassifyMonth(2, slot.year, slot.month, false);
        });
    PrintRatio("H1u", "reclassify a saved month (31 committed updates), with history / without",
               updates.ours, updates.floor, kGoal, 1.15);
}

// Ours: the same new-month save through the server core, history and all, on type 3, beside
// the floor without history on type 4.
void MeasureOurs(const std::string& path, DayWriter& writer) {
    qgn::server::ServerConfig config;
    config.databases["bench"] = path;
    const auto app = qgn::server::Application::Open(config);
    const nlohmann::json login = {
        {"alias", "bench"}, {"user", "BENCH"}, {"password", "clave-de-la-medida"}};
    const auto session = app->Handle({"POST", "/v1/session", login.dump(), "", "local", ""});
    if (session.status != 200) {
        throw std::runtime_error("login: " + session.body.substr(0, 200));
    }
    const std::string bearer =
        "Bearer " + nlohmann::json::parse(session.body).at("token").get<std::string>();
    const auto save = [&](int type, Slot slot) {
        const QDate first(slot.year, slot.month, 1);
        for (int d = 0; d < first.daysInMonth(); ++d) {
            const nlohmann::json change = {
                {"op", "insert"},
                {"values",
                 {{"cod_empr", 1},
                  {"cod_tipc", type},
                  {"ini_tipc", "BI"},
                  {"fec_cale", first.addDays(d).toString(Qt::ISODate).toStdString()},
                  {"tip_dias", "H"},
                  {"ind_labo", "S"},
                  {"act_usua", "BENCH"},
                  {"act_hora", "2024-01-01T00:00:00"},
                  {"act_esta", "A"}}}};
            const auto reply = app->Handle(
                {"POST", "/v1/providers/DtsPGnCalen/apply", change.dump(), bearer, "local", ""});
            if (reply.status != 200) {
                throw std::runtime_error("apply: " + reply.body.substr(0, 200));
            }
        }
    };
    int oursIndex = 0;
    int floorIndex = 0;
    const Pair pair = MeasureAlternating(
        kRounds, kSavesPerRound, [&] { save(3, SlotOf(oursIndex++)); },
        [&] {
            const Slot slot = SlotOf(floorIndex++);
            writer.SaveNewMonth(4, slot.year, slot.month, false);
        });
    PrintRatio("H1o", "save a new month through the server core with history / floor without",
               pair.ours, pair.floor, "≤ 1.5×", 1.5);
    // The months just saved, each reclassified through the core as the editor posts an edited
    // day, beside the floor's updates without history.
    const auto reclassify = [&](Slot slot) {
        const QDate first(slot.year, slot.month, 1);
        for (int d = 0; d < first.daysInMonth(); ++d) {
            const std::string day = first.addDays(d).toString(Qt::ISODate).toStdString();
            const nlohmann::json change = {
                {"op", "update"},
                {"key", {{"cod_empr", 1}, {"cod_tipc", 3}, {"ini_tipc", "BI"}, {"fec_cale", day}}},
                {"values",
                 {{"tip_dias", "F"},
                  {"ind_labo", "N"},
                  {"act_usua", "BENCH"},
                  {"act_hora", "2024-01-02T00:00:00"}}}};
            const auto reply = app->Handle(
                {"POST", "/v1/providers/DtsPGnCalen/apply", change.dump(), bearer, "local", ""});
            if (reply.status != 200) {
                throw std::runtime_error("apply: " + reply.body.substr(0, 200));
            }
        }
    };
    const int saved = std::min(oursIndex, floorIndex);
    oursIndex = 0;
    floorIndex = 0;
    const Pair updates = MeasureAlternating(
        kRounds, std::max(1, saved / kRounds - 1), [&] { reclassify(SlotOf(oursIndex++ % saved)); },
        [&] {
            const Slot slot = SlotOf(floorIndex++ % saved);
            writer.ReclassifyMonth(4, slot.year, slot.month, false);
        });
    PrintRatio("H1ou",
               "reclassify a saved month through the server core with history / floor without",
               updates.ours, updates.floor, "≤ 1.5×", 1.5);
}

// The history rows of a bulk write (holiday apply, day-file import): kBulkRows inserted days
// recorded through the server's batch in one transaction, beside the same rows written with
// one prepared single-row insert bound value by value, the least a row of this schema costs
// through QtSql. Per row; the days' own writes are left out of both.
constexpr int kBulkRows = 3650;

void MeasureBulk(const std::string& path, const char* id, const char* what) {
    using namespace qgn::server;
    Database db(ParseDsn(path), true);
    sessions::Session session;
    session.user = "BENCH";
    session.client = "local";
    const QDate first(1900, 1, 1);
    int type = 100;
    const auto ours = [&] {
        const int t = type++;
        Transaction tx(db);
        history::Batch batch(db, session,
                             {history::OriginKind::Import, QStringLiteral("dias.csv")});
        for (int d = 0; d < kBulkRows; ++d) {
            const history::Row after{{QStringLiteral("cod_empr"), 1},
                                     {QStringLiteral("ini_tipc"), QStringLiteral("BI")},
                                     {QStringLiteral("cod_tipc"), t},
                                     {QStringLiteral("fec_cale"), db.BindDate(first.addDays(d))},
                                     {QStringLiteral("tip_dias"), QStringLiteral("F")},
                                     {QStringLiteral("ind_labo"), QStringLiteral("N")}};
            history::RecordChange(batch, catalog::GnCalen(), nullptr, &after);
        }
        batch.Flush();
        tx.Commit();
    };
    const auto floor = [&] {
        const int t = type++;
        Transaction tx(db);
        Statement insert = db.Reuse(kHistoryInsert);
        for (int d = 0; d < kBulkRows; ++d) {
            insert->addBindValue(t);
            insert->addBindValue(db.BindDate(first.addDays(d)));
            insert->addBindValue(kInsert);
            insert->addBindValue(QVariant());
            insert->addBindValue(QVariant());
            insert->addBindValue(QStringLiteral("F"));
            insert->addBindValue(QStringLiteral("N"));
            Database::Exec(insert);
        }
        tx.Commit();
    };
    const Pair pair = MeasureAlternating(3, 4, ours, floor);
    const double oursRow = pair.ours.Median() / kBulkRows;
    const double floorRow = pair.floor.Median() / kBulkRows;
    char oursText[32];
    char floorText[32];
    std::snprintf(oursText, sizeof oursText, "%.2f µs/row", oursRow);
    std::snprintf(floorText, sizeof floorText, "%.2f µs/row", floorRow);
    PrintRow({id, what, oursText, floorText, FormatRatio(oursRow / floorRow), "—", "—"});
}

constexpr const char* kBulkWhat = "history of a bulk write (3,650 days, one transaction), per row";
constexpr const char* kBulkPgWhat =
    "history of a bulk write (3,650 days, one transaction), per row, PostgreSQL";

// The same on PostgreSQL, in a cluster of its own.
void MeasureBulkOnPostgres() {
    PgCluster cluster;
    cluster.CreateDatabase("history");
    const std::string uri = cluster.Uri("history");
    qgn::server::admin::InitDatabase(uri);
    MeasureBulk(uri, "H1bp", kBulkPgWhat);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const fs::path dir = fs::temp_directory_path() / "qv-bench-history";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string path = (dir / "history.sqlite").string();
    try {
        qgn::server::admin::InitDatabase(path);
        qgn::server::admin::AddCompany(path, 1, "MEDIDA");
        qgn::server::admin::AddUser(path, "BENCH", "clave-de-la-medida", false, {1});
        {
            const QString name = UniqueConnectionName("history-setup");
            {
                QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
                db.setDatabaseName(QString::fromStdString(path));
                if (!db.open()) {
                    throw std::runtime_error("no se pudo abrir " + path);
                }
                for (int type = 1; type <= 4; ++type) {
                    Direct(db, QString("insert into gn_tipca (cod_empr, cod_tipc, ini_tipc, "
                                       "nom_tipc, act_usua, act_hora, act_esta) values (1, %1, "
                                       "'BI', 'MEDIDA', 'BENCH', '2024-01-01 00:00:00', 'A')")
                                   .arg(type));
                }
            }
            QSqlDatabase::removeDatabase(name);
        }
        if (const char* trial = std::getenv("QV_BENCH_HISTORY_SCHEMA")) {
            TrySchema(path, trial);
        }
        // Only the bulk row, for a profiler's run.
        if (!std::getenv("QV_BENCH_HISTORY_BULK_ONLY")) {
            DayWriter writer(path);
            MeasureFloor(writer);
            MeasureOurs(path, writer);
        }
        MeasureBulk(path, "H1b", kBulkWhat);
    } catch (const std::exception& error) {
        PrintNotMeasured("H1", "save a month with history / without", kGoal, error.what());
        fs::remove_all(dir);
        return 1;
    }
    try {
        MeasureBulkOnPostgres();
    } catch (const std::exception& error) {
        PrintNotMeasured("H1bp", kBulkPgWhat, "—", error.what());
    }
    fs::remove_all(dir);
    return 0;
}
