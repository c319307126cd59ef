// H1: what the change history costs a save. A month is saved as the server saves it, each day
// its own committed transaction, SQLite in the server's journal and sync mode; once with the
// statements the history adds (the history row of each day and, for an update, the read of the
// row before) and once without them, in alternating rounds of the same run, each on types of
// its own. The same save through the server core (with its history) is printed beside the
// floor without history, for the whole path's cost.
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
#include <stdexcept>

#include "server/core/Admin.h"
#include "server/core/Application.h"
#include "server/core/Catalog.h"
#include "server/core/Database.h"
#include "server/core/History.h"
#include "server/core/Sessions.h"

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
const QString kUpdate = QStringLiteral("update");

void Exec(QSqlQuery& query) {
    if (!query.exec()) {
        throw std::runtime_error(query.lastQuery().toStdString() + ": " +
                                 query.lastError().text().toStdString());
    }
}

void Direct(QSqlDatabase& db, const QString& sql) {
    QSqlQuery query(db);
    if (!query.exec(sql)) {
        throw std::runtime_error(sql.toStdString() + ": " + query.lastError().text().toStdString());
    }
}

// One connection with the statements a day's save runs on the server, prepared once.
class DayWriter {
public:
    explicit DayWriter(const std::string& path) : name_(UniqueConnectionName("history-floor")) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name_);
        db.setDatabaseName(QString::fromStdString(path));
        if (!db.open()) {
            throw std::runtime_error("no se pudo abrir " + path);
        }
        Direct(db, "pragma journal_mode = wal");
        Direct(db, "pragma synchronous = full");
        Direct(db, "pragma busy_timeout = 10000");
        parent_ = Prepare(db, "select 1 from gn_tipca where cod_empr = ? and cod_tipc = ? and "
                              "ini_tipc = ?");
        insert_ = Prepare(db, "insert into gn_calen (cod_empr, cod_tipc, ini_tipc, fec_cale, "
                              "tip_dias, ind_labo, act_usua, act_hora, act_esta) values (1, ?, "
                              "'BI', ?, ?, ?, 'BENCH', '2024-01-01 00:00:00', 'A')");
        before_ = Prepare(db, "select cod_empr, cod_tipc, ini_tipc, fec_cale, tip_dias, ind_labo, "
                              "act_usua, act_hora, act_esta, CAS_CONT from gn_calen where "
                              "cod_empr = 1 and cod_tipc = ? and ini_tipc = 'BI' and fec_cale = ?");
        update_ = Prepare(db, "update gn_calen set tip_dias = ?, ind_labo = ?, act_usua = "
                              "'BENCH', act_hora = '2024-01-02 00:00:00' where cod_empr = 1 and "
                              "cod_tipc = ? and ini_tipc = 'BI' and fec_cale = ?");
        history_ = Prepare(db, kHistoryInsert);
        folded_ = Prepare(db, "insert into qgn_history (cod_empr, ini_tipc, cod_tipc, fec_cale, "
                              "operation, old_tip_dias, old_ind_labo, new_tip_dias, "
                              "new_ind_labo, old_nom_tipc, new_nom_tipc, user_code, changed_at, "
                              "client) select cod_empr, ini_tipc, cod_tipc, fec_cale, ?, "
                              "tip_dias, ind_labo, ?, ?, null, null, 'BENCH', '2024-01-02 "
                              "00:00:00', 'local' from gn_calen where cod_empr = 1 and cod_tipc "
                              "= ? and ini_tipc = 'BI' and fec_cale = ?");
    }
    ~DayWriter() {
        parent_.clear();
        insert_.clear();
        before_.clear();
        update_.clear();
        history_.clear();
        folded_.clear();
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }

    void SaveNewMonth(int type, int year, int month, bool history) {
        const QDate first(year, month, 1);
        for (int d = 0; d < first.daysInMonth(); ++d) {
            const QString day = first.addDays(d).toString(Qt::ISODate);
            Begin();
            parent_.addBindValue(1);
            parent_.addBindValue(type);
            parent_.addBindValue("BI");
            Exec(parent_);
            parent_.finish();
            insert_.addBindValue(type);
            insert_.addBindValue(day);
            insert_.addBindValue("H");
            insert_.addBindValue("S");
            Exec(insert_);
            if (history) {
                History(type, day, kInsert, QVariant(), QVariant(), "H", "S");
            }
            Commit();
        }
    }

    // Every day of the month set to kind and labo, which must differ from what it holds: an
    // update that leaves a row as it was writes no page.
    void ReclassifyMonth(int type, int year, int month, bool history, const char* kind = "F",
                         const char* labo = "N") {
        const QDate first(year, month, 1);
        for (int d = 0; d < first.daysInMonth(); ++d) {
            const QString day = first.addDays(d).toString(Qt::ISODate);
            Begin();
            QVariant oldKind;
            QVariant oldLabo;
            if (history) {
                before_.addBindValue(type);
                before_.addBindValue(day);
                Exec(before_);
                if (before_.next()) {
                    oldKind = before_.value(4);
                    oldLabo = before_.value(5);
                }
                before_.finish();
            }
            update_.addBindValue(kind);
            update_.addBindValue(labo);
            update_.addBindValue(type);
            update_.addBindValue(day);
            Exec(update_);
            if (history) {
                History(type, day, kUpdate, oldKind, oldLabo, kind, labo);
            }
            Commit();
        }
    }

    // The same, with the read of the row before folded into the history's insert, which
    // copies the old values from the row itself before the update changes them.
    void ReclassifyMonthFolded(int type, int year, int month, const char* kind, const char* labo) {
        const QDate first(year, month, 1);
        for (int d = 0; d < first.daysInMonth(); ++d) {
            const QString day = first.addDays(d).toString(Qt::ISODate);
            Begin();
            folded_.addBindValue(kUpdate);
            folded_.addBindValue(kind);
            folded_.addBindValue(labo);
            folded_.addBindValue(type);
            folded_.addBindValue(day);
            Exec(folded_);
            update_.addBindValue(kind);
            update_.addBindValue(labo);
            update_.addBindValue(type);
            update_.addBindValue(day);
            Exec(update_);
            Commit();
        }
    }

private:
    static QSqlQuery Prepare(QSqlDatabase& db, const QString& sql) {
        QSqlQuery query(db);
        if (!query.prepare(sql)) {
            throw std::runtime_error(sql.toStdString() + ": " +
                                     query.lastError().text().toStdString());
        }
        return query;
    }

    void Begin() {
        if (!QSqlDatabase::database(name_, false).transaction()) {
            throw std::runtime_error("begin");
        }
    }
    void Commit() {
        if (!QSqlDatabase::database(name_, false).commit()) {
            throw std::runtime_error("commit");
        }
    }

    void History(int type, const QString& day, const QString& operation, const QVariant& oldKind,
                 const QVariant& oldLabo, const char* kind, const char* labo) {
        history_.addBindValue(type);
        history_.addBindValue(day);
        history_.addBindValue(operation);
        history_.addBindValue(oldKind);
        history_.addBindValue(oldLabo);
        history_.addBindValue(kind);
        history_.addBindValue(labo);
        Exec(history_);
    }

    QString name_;
    QSqlQuery parent_, insert_, before_, update_, history_, folded_;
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
    // The months just saved, each reclassified once, then once more with the read folded.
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
    withIndex = 0;
    withoutIndex = 0;
    const Pair folded = MeasureAlternating(
        kRounds, std::max(1, saved / kRounds - 1),
        [&] {
            const Slot slot = SlotOf(withIndex++ % saved);
            writer.ReclassifyMonthFolded(1, slot.year, slot.month, "L", "S");
        },
        [&] {
            const Slot slot = SlotOf(withoutIndex++ % saved);
            writer.ReclassifyMonth(2, slot.year, slot.month, false, "L", "S");
        });
    PrintRatio("H1uf",
               "reclassify a saved month, the read before folded into the history's insert / "
               "without history",
               folded.ours, folded.floor, kGoal, 1.15);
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
        history::Batch batch(db, session);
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
