// An import of a 10-year CSV (3,653 rows) from the file to committed rows, through the client
// of the day files over the "local" protocol: the file read and parsed, every row checked and
// previewed by the server, written in one transaction. The floor is the same rows written with
// one prepared insert in one transaction straight through QtSql, with the server's journal and
// sync mode, measured in the same run. Each import goes into a type of its own. Since an import
// also records every day it writes in the change history, a second floor writes the same rows
// and their history rows, one prepared insert per table in one transaction (row F1h).
#include "SqliteFloor.h"
#include "Stats.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "calendar/CalendarFiles.h"
#include "server/core/Admin.h"
#include "suite/OQuorvaCliente/SDCOMConnection.h"
#include "suite/OQuorvaCliente/SDayFiles.h"

using namespace qvbench;

namespace {

constexpr int kRounds = 5;
constexpr int kPerRound = 2;
// Ours writes types from 1, the floor from kFloorTypes on, the floor with history from
// 2 * kFloorTypes on: far apart, warm-up calls included.
constexpr int kFloorTypes = 100;
constexpr int kTypes = 3 * kFloorTypes;
const QDate kFirst(2015, 1, 1);
const QDate kLast(2024, 12, 31);
const char* kPassword = "clave-del-banco-de-pruebas";

void Exec(QSqlQuery& query) {
    if (!query.exec()) {
        throw std::runtime_error(query.lastError().text().toStdString());
    }
}

// A Sunday rest, a holiday each 1 January and a working weekday otherwise.
std::pair<const char*, const char*> ClassOf(const QDate& day) {
    if (day.month() == 1 && day.day() == 1) {
        return {"F", "N"};
    }
    return day.dayOfWeek() == 7 ? std::pair{"D", "N"} : std::pair{"H", "S"};
}

QByteArray TenYearCsv() {
    QByteArray csv = "cod_empr;ini_tipc;cod_tipc;fec_cale;tip_dias;ind_labo;nom_fest\r\n";
    for (QDate day = kFirst; day <= kLast; day = day.addDays(1)) {
        const auto [tip, labo] = ClassOf(day);
        csv += "1;BI;1;" + day.toString(Qt::ISODate).toLatin1() + ";" + tip + ";" + labo + ";" +
               (day.dayOfYear() == 1 ? "Año Nuevo" : "") + "\r\n";
    }
    return csv;
}

// One prepared insert of every row in one transaction, with the server's WAL and full sync.
class Floor {
public:
    // With history, each day also gets the change history's row of an inserted day.
    Floor(const QString& path, bool history)
        : name_(UniqueConnectionName("import-floor")), history_(history) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name_);
        db.setDatabaseName(path);
        if (!db.open()) {
            throw std::runtime_error(db.lastError().text().toStdString());
        }
        QSqlQuery pragma(db);
        pragma.exec("pragma journal_mode=wal");
        pragma.exec("pragma synchronous=full");
    }
    ~Floor() { QSqlDatabase::removeDatabase(name_); }

    void Write(int type) {
        QSqlDatabase db = QSqlDatabase::database(name_);
        db.transaction();
        {
            QSqlQuery insert(db);
            std::unique_ptr<SqliteHistoryInsert> history;
            if (history_) {
                history = std::make_unique<SqliteHistoryInsert>(db);
            }
            insert.prepare("insert into gn_calen (cod_empr, ini_tipc, cod_tipc, fec_cale, "
                           "tip_dias, ind_labo, act_usua, act_hora, act_esta) values (?, ?, ?, "
                           "?, ?, ?, ?, ?, ?)");
            for (QDate day = kFirst; day <= kLast; day = day.addDays(1)) {
                const auto [tip, labo] = ClassOf(day);
                const QString date = day.toString(Qt::ISODate);
                for (const QVariant& value :
                     {QVariant(1), QVariant("BI"), QVariant(type), QVariant(date), QVariant(tip),
                      QVariant(labo), QVariant("BENCH"), QVariant("2024-01-01 00:00:00"),
                      QVariant("A")}) {
                    insert.addBindValue(value);
                }
                Exec(insert);
                if (history) {
                    history->InsertDay(1, "BI", type, date, tip, labo);
                }
            }
        }
        if (!db.commit()) {
            throw std::runtime_error(db.lastError().text().toStdString());
        }
    }

private:
    QString name_;
    bool history_;
};

void Prepare(const std::string& path) {
    namespace admin = qgn::server::admin;
    admin::InitDatabase(path);
    admin::AddCompany(path, 1, "BANCO");
    admin::AddUser(path, "BENCH", kPassword, false, {1});
    const QString name = UniqueConnectionName("import-setup");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(QString::fromStdString(path));
        if (!db.open()) {
            throw std::runtime_error(db.lastError().text().toStdString());
        }
        QSqlQuery insert(db);
        insert.prepare("insert into gn_tipca (cod_empr, cod_tipc, ini_tipc, nom_tipc, act_esta) "
                       "values (1, ?, 'BI', 'BANCO', 'A')");
        for (int type = 1; type <= kTypes; ++type) {
            insert.addBindValue(type);
            Exec(insert);
        }
    }
    QSqlDatabase::removeDatabase(name);
}

void Measure() {
    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath("import.db").toStdString();
    Prepare(path);
    const QString csvPath = QDir(dir.path()).filePath("diez-anios.csv");
    {
        QFile csv(csvPath);
        if (!csv.open(QIODevice::WriteOnly) || csv.write(TenYearCsv()) < 0) {
            throw std::runtime_error("no se pudo escribir el CSV");
        }
    }
    SConnectionSettings settings;
    settings.protocol = "local";
    settings.alias = "bench";
    settings.server = QString::fromStdString(path);
    settings.user = "BENCH";
    settings.password = kPassword;
    SDCOMConnection connection;
    connection.SetSettings(settings);
    connection.Open();

    Floor floor(QString::fromStdString(path), false);
    Floor historyFloor(QString::fromStdString(path), true);
    int oursType = 1;
    int floorType = kFloorTypes + 1;
    int historyType = 2 * kFloorTypes + 1;
    const Triple triple = MeasureAlternating(
        kRounds, kPerRound,
        [&] {
            QFile csv(csvPath);
            if (!csv.open(QIODevice::ReadOnly)) {
                throw std::runtime_error("no se pudo leer el CSV");
            }
            const QByteArray bytes = csv.readAll();
            SDayFiles files(connection, {1, "BI", oursType++});
            const auto contents = files.Read(bytes.toStdString(), SFileFormat::Csv,
                                             std::chrono::year(2015), std::chrono::year(2024));
            const SImportResult result = files.Apply(contents);
            if (result.written != kFirst.daysTo(kLast) + 1) {
                throw std::runtime_error("the import wrote " + std::to_string(result.written) +
                                         " rows");
            }
        },
        [&] { floor.Write(floorType++); }, [&] { historyFloor.Write(historyType++); });
    connection.Close();
    const double ratio = triple.ours.Median() / triple.floor.Median();
    PrintRow({"F1", "import a 10-year CSV (3,653 rows), file to committed, local",
              FormatMillis(triple.ours.Median()), FormatMillis(triple.floor.Median()),
              FormatRatio(ratio), "≤ 2×", YesNo(ratio <= 2.0)});
    const double historyRatio = triple.ours.Median() / triple.secondFloor.Median();
    PrintRow({"F1h",
              "import a 10-year CSV (3,653 rows), file to committed, local, floor also writing "
              "their history rows",
              FormatMillis(triple.ours.Median()), FormatMillis(triple.secondFloor.Median()),
              FormatRatio(historyRatio), "≤ 2×", YesNo(historyRatio <= 2.0)});
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        Measure();
    } catch (const std::exception& error) {
        PrintNotMeasured("F1", "import a 10-year CSV", "≤ 2×", error.what());
        return 1;
    }
    return 0;
}
