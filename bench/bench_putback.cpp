// P1: a restore's preview of a whole year of one calendar type whose history holds 10^6 rows,
// through the server core (POST /v1/putback/restore in process, SQLite; P1p PostgreSQL), beside
// the floor: the year's days and the year's changes since the moment read straight through
// QtSql (libpq), one query each. The history is ten years of days with about 274 changes each,
// written in id order over a day and a bit; the moment leaves the newest 1% after it, some three
// changes a day.
#include "PgFloor.h"
#include "SqliteFloor.h"
#include "Stats.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "server/core/Admin.h"
#include "server/core/Application.h"

using namespace qvbench;
namespace fs = std::filesystem;

namespace {

constexpr int kRows = 1000000;
constexpr int kDays = 3653; // 2015-01-01 .. 2024-12-31
constexpr const char* kWhat =
    "restore preview of a year of one type at 10^6 history rows of it, in process, SQLite";
constexpr const char* kWhatPg =
    "restore preview of a year of one type at 10^6 history rows of it, in process, PostgreSQL";
constexpr const char* kGoal = "≤ 200 ms";
constexpr double kGoalMicros = 200000.0;
// Ten changes a second from 2020-01-01 00:00:00: the last 1% begin at this moment.
constexpr const char* kMoment = "2020-01-02T03:30:00";

void Direct(QSqlDatabase& db, const QString& sql) {
    QSqlQuery query(db);
    if (!query.exec(sql)) {
        throw std::runtime_error(sql.left(120).toStdString() + ": " +
                                 query.lastError().text().toStdString());
    }
}

// Each change turns its day from H/S to F/N or back, by the round of days it belongs to, and
// gn_calen holds what the newest change of each day left.
void Fill(const std::string& path) {
    const QString name = UniqueConnectionName("putback-setup");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(QString::fromStdString(path));
        if (!db.open()) {
            throw std::runtime_error("no se pudo abrir " + path);
        }
        Direct(db, "insert into gn_tipca (cod_empr, cod_tipc, ini_tipc, nom_tipc, act_usua, "
                   "act_hora, act_esta) values (1, 1, 'BI', 'MEDIDA', 'BENCH', "
                   "'2024-01-01 00:00:00', 'A')");
        Direct(db, "begin");
        Direct(db, QString("with recursive n(i) as (select 0 union all select i + 1 from n "
                           "where i < %1) insert into qgn_history (cod_empr, ini_tipc, cod_tipc, "
                           "fec_cale, operation, old_tip_dias, old_ind_labo, new_tip_dias, "
                           "new_ind_labo, user_code, changed_at, client, origin) select 1, 'BI', "
                           "1, date('2015-01-01', '+' || (i % %2) || ' days'), 'update', "
                           "case when (i / %2) % 2 = 0 then 'H' else 'F' end, "
                           "case when (i / %2) % 2 = 0 then 'S' else 'N' end, "
                           "case when (i / %2) % 2 = 0 then 'F' else 'H' end, "
                           "case when (i / %2) % 2 = 0 then 'N' else 'S' end, 'BENCH', "
                           "datetime('2020-01-01 00:00:00', '+' || (i / 10) || ' seconds'), "
                           "'local', 'editor' from n")
                       .arg(kRows - 1)
                       .arg(kDays));
        Direct(db, QString("insert into gn_calen (cod_empr, cod_tipc, ini_tipc, fec_cale, "
                           "tip_dias, ind_labo, act_usua, act_hora, act_esta) select 1, 1, 'BI', "
                           "fec_cale, new_tip_dias, new_ind_labo, 'BENCH', '2024-01-01 00:00:00', "
                           "'M' from qgn_history where id in (select max(id) from qgn_history "
                           "group by fec_cale)"));
        Direct(db, "commit");
        Direct(db, "analyze");
    }
    QSqlDatabase::removeDatabase(name);
}

// A session of the in-process server on the database and the year's preview through it.
class Ours {
public:
    explicit Ours(const std::string& dsn) {
        qgn::server::ServerConfig config;
        config.databases["medida"] = dsn;
        m_app = qgn::server::Application::Open(config);
        const auto login = m_app->Handle({"POST", "/v1/session",
                                          nlohmann::json{{"alias", "medida"},
                                                         {"user", "BENCH"},
                                                         {"password", "clave-de-la-medida"}}
                                              .dump(),
                                          "", "local", ""});
        if (login.status != 200) {
            throw std::runtime_error("login: " + login.body.substr(0, 200));
        }
        m_bearer = "Bearer " + nlohmann::json::parse(login.body)["token"].get<std::string>();
    }

    // The preview of the year, or with whole the one without a span; the status expected.
    std::size_t Preview(bool whole, int status) {
        nlohmann::json body = {
            {"cod_empr", 1}, {"ini_tipc", "BI"}, {"cod_tipc", 1}, {"at", kMoment}};
        if (!whole) {
            body["from"] = "2020-01-01";
            body["to"] = "2020-12-31";
        }
        const auto reply =
            m_app->Handle({"POST", "/v1/putback/restore", body.dump(), m_bearer, "local", ""});
        if (reply.status != status) {
            throw std::runtime_error("restore: " + reply.body.substr(0, 200));
        }
        return status == 200 ? nlohmann::json::parse(reply.body)["rows"].size() : 0;
    }

private:
    std::unique_ptr<qgn::server::Application> m_app;
    std::string m_bearer;
};

void PrintPreview(const char* id, const char* what, const Pair& pair, std::size_t rows) {
    const double median = pair.ours.Median();
    char text[200];
    std::snprintf(text, sizeof text, "%s (%zu days to put back)", what, rows);
    PrintRow({id, text, FormatMillis(median), FormatMillis(pair.floor.Median()),
              FormatRatio(median / pair.floor.Median()), kGoal, YesNo(median <= kGoalMicros)});
}

const char* const kFloorDays =
    "select fec_cale, tip_dias, ind_labo from gn_calen where cod_empr = 1 and ini_tipc = 'BI' "
    "and cod_tipc = 1 and fec_cale >= '2020-01-01' and fec_cale <= '2020-12-31'";
const char* const kFloorChanges =
    "select id, fec_cale, old_tip_dias, old_ind_labo, user_code, changed_at from qgn_history "
    "where cod_empr = 1 and ini_tipc = 'BI' and cod_tipc = 1 and fec_cale >= '2020-01-01' and "
    "fec_cale <= '2020-12-31' and changed_at >= '2020-01-02 03:30:00' order by fec_cale, id";

void MeasureSqlite(const std::string& path) {
    qgn::server::admin::InitDatabase(path);
    qgn::server::admin::AddCompany(path, 1, "MEDIDA");
    qgn::server::admin::AddUser(path, "BENCH", "clave-de-la-medida", false, {1});
    Fill(path);
    Ours ours(path);
    std::size_t rows = 0;
    const QString name = UniqueConnectionName("putback-floor");
    {
        QSqlDatabase floorDb = QSqlDatabase::addDatabase("QSQLITE", name);
        floorDb.setDatabaseName(QString::fromStdString(path));
        if (!floorDb.open()) {
            throw std::runtime_error("no se pudo abrir " + path);
        }
        QSqlQuery days(floorDb);
        QSqlQuery changes(floorDb);
        days.prepare(kFloorDays);
        changes.prepare(kFloorChanges);
        const auto floor = [&] {
            for (QSqlQuery* query : {&days, &changes}) {
                if (!query->exec()) {
                    throw std::runtime_error(query->lastError().text().toStdString());
                }
                while (query->next()) {
                }
            }
        };
        const auto preview = [&] { rows = ours.Preview(false, 200); };
        const Pair pair = MeasureAlternating(3, 5, preview, floor);
        PrintPreview("P1", kWhat, pair, rows);
        // Without a span the server first finds the days changed since the moment, reading the
        // type's history since then: here they span all ten years, which it refuses (422) once
        // it has read them. No floor of its own.
        const Samples unbounded = Measure(5, 1, [&] { ours.Preview(true, 422); });
        PrintRow({"P1a",
                  "the same without a span: the days changed since found and refused, ten years",
                  FormatMillis(unbounded.Median()), "—", "—", "—", "—"});
    }
    QSqlDatabase::removeDatabase(name);
}

// The same history on PostgreSQL, in a cluster of its own, filled by the server itself; the floor
// is the same two queries through libpq.
void MeasurePostgres() {
    PgCluster cluster;
    cluster.CreateDatabase("putback");
    const std::string uri = cluster.Uri("putback");
    qgn::server::admin::InitDatabase(uri);
    qgn::server::admin::AddCompany(uri, 1, "MEDIDA");
    qgn::server::admin::AddUser(uri, "BENCH", "clave-de-la-medida", false, {1});
    PgConnection conn(cluster.ConnInfo("putback"));
    conn.Exec("insert into gn_tipca (cod_empr, cod_tipc, ini_tipc, nom_tipc, act_usua, act_hora, "
              "act_esta) values (1, 1, 'BI', 'MEDIDA', 'BENCH', '2024-01-01 00:00:00', 'A')");
    const std::string rounds = "(i / " + std::to_string(kDays) + ") % 2 = 0";
    conn.Exec("insert into qgn_history (cod_empr, ini_tipc, cod_tipc, fec_cale, operation, "
              "old_tip_dias, old_ind_labo, new_tip_dias, new_ind_labo, user_code, changed_at, "
              "client, origin) select 1, 'BI', 1, date '2015-01-01' + (i % " +
              std::to_string(kDays) + "), 'update', case when " + rounds +
              " then 'H' else 'F' end, case when " + rounds + " then 'S' else 'N' end, case when " +
              rounds + " then 'F' else 'H' end, case when " + rounds +
              " then 'N' else 'S' end, 'BENCH', timestamp '2020-01-01 00:00:00' + (i / 10) * "
              "interval '1 second', 'local', 'editor' from generate_series(0, " +
              std::to_string(kRows - 1) + ") as i");
    conn.Exec("insert into gn_calen (cod_empr, cod_tipc, ini_tipc, fec_cale, tip_dias, ind_labo, "
              "act_usua, act_hora, act_esta) select 1, 1, 'BI', fec_cale, new_tip_dias, "
              "new_ind_labo, 'BENCH', '2024-01-01 00:00:00', 'M' from qgn_history where id in "
              "(select max(id) from qgn_history group by fec_cale)");
    conn.Exec("analyze");
    Ours ours(uri);
    std::size_t rows = 0;
    const auto floor = [&] {
        for (const char* sql : {kFloorDays, kFloorChanges}) {
            PGresult* result = PQexec(conn.Raw(), sql);
            const bool ok = PQresultStatus(result) == PGRES_TUPLES_OK;
            PQclear(result);
            if (!ok) {
                throw std::runtime_error(PQerrorMessage(conn.Raw()));
            }
        }
    };
    const auto preview = [&] { rows = ours.Preview(false, 200); };
    const Pair pair = MeasureAlternating(3, 5, preview, floor);
    PrintPreview("P1p", kWhatPg, pair, rows);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // A folder of this run's own: its data is made afresh, and other trees may run at once.
    const fs::path dir =
        fs::temp_directory_path() / ("qv-bench-putback-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    int code = 0;
    try {
        MeasureSqlite((dir / "putback.sqlite").string());
    } catch (const std::exception& error) {
        PrintNotMeasured("P1", kWhat, kGoal, error.what());
        code = 1;
    }
    fs::remove_all(dir);
    try {
        MeasurePostgres();
    } catch (const std::exception& error) {
        PrintNotMeasured("P1p", kWhatPg, kGoal, error.what());
    }
    return code;
}
