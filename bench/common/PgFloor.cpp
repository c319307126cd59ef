/*
 * Runs the month query against PostgreSQL through libpq, with no HTTP server in between, on a
 * cluster created for the purpose. The calls go in order: PgCluster, CreateDatabase, FillPgSet
 * over a PgConnection, then PgMonthQuery, whose prepare needs gn_calen to exist. The cluster must
 * outlive its connections, since its destructor stops the server and deletes its files. Failures
 * reported by libpq become exceptions carrying the connection's error message.
 */
#include "PgFloor.h"

#include "Process.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace qvbench {
namespace fs = std::filesystem;

namespace {

const char* kPgBin = "/usr/lib/postgresql/15/bin/";

void RunAsPostgres(const std::vector<std::string>& command) {
    // The "--" ends runuser's own options, so flags such as -D reach the command itself.
    std::vector<std::string> argv = {"runuser", "-u", "postgres", "--"};
    argv.insert(argv.end(), command.begin(), command.end());
    if (RunCommand(argv, {}, true) != 0) {
        throw std::runtime_error("falló " + command.front() + " del clúster de PostgreSQL");
    }
}

} // namespace

PgCluster::PgCluster() {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/qv-bench-pg-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("no se pudo crear la carpeta del clúster");
    }
    dir_ = pattern;
    // mkdtemp leaves the folder open to its creator alone, while the server, running as postgres,
    // has to create its data, log and socket in it.
    if (RunCommand({"chown", "postgres:postgres", dir_}) != 0) {
        throw std::runtime_error("no se pudo entregar " + dir_ + " al usuario postgres");
    }
    // The server gets no TCP address, yet the port still matters: it is part of the socket's file
    // name, and clients must give the same number.
    port_ = FreeLoopbackPort();
    // --no-sync skips flushing the new files to disk, which a cluster deleted after use can
    // afford. The fixed locale and encoding keep sorting independent of the machine's settings.
    RunAsPostgres({std::string(kPgBin) + "initdb", "-D", dir_ + "/data", "-A", "trust", "-U",
                   "postgres", "--no-sync", "-E", "UTF8", "--locale=C.UTF-8"});
    // -w makes pg_ctl wait until the server is ready, so connections can be opened as soon as the
    // constructor returns.
    RunAsPostgres({std::string(kPgBin) + "pg_ctl", "-D", dir_ + "/data", "-l", dir_ + "/log", "-w",
                   "-o", "-k " + dir_ + " -p " + std::to_string(port_) + " -c listen_addresses=''",
                   "start"});
    started_ = true;
}

PgCluster::~PgCluster() {
    if (started_) {
        // The server has to stop before its folder is removed. The fast mode disconnects remaining
        // clients instead of waiting for them to leave.
        std::vector<std::string> argv = {
            "runuser", "-u",           "postgres", "--",   std::string(kPgBin) + "pg_ctl",
            "-D",      dir_ + "/data", "-m",       "fast", "-w",
            "stop"};
        RunCommand(argv, {}, true);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

std::string PgCluster::ConnInfo(const std::string& database) const {
    return "host=" + dir_ + " port=" + std::to_string(port_) + " user=postgres dbname=" + database;
}

std::string PgCluster::Uri(const std::string& database) const {
    // The socket folder goes in the query part because its slashes would not fit in the host
    // position of a URI.
    return "postgresql://postgres@/" + database + "?host=" + dir_ +
           "&port=" + std::to_string(port_);
}

void PgCluster::CreateDatabase(const std::string& name) {
    // A database can only be created from a connection to an existing one, here "postgres". The
    // name is inserted unquoted, so it must be a plain identifier.
    PgConnection admin(ConnInfo("postgres"));
    admin.Exec("create database " + name);
}

PgConnection::PgConnection(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
    if (PQstatus(conn_) != CONNECTION_OK) {
        // The message belongs to the connection and has to be copied before PQfinish frees it. The
        // destructor does not run when a constructor throws, so the connection is closed here.
        const std::string message = PQerrorMessage(conn_);
        PQfinish(conn_);
        conn_ = nullptr;
        throw std::runtime_error("no se pudo conectar a PostgreSQL: " + message);
    }
}

PgConnection::~PgConnection() {
    if (conn_ != nullptr) {
        PQfinish(conn_);
    }
}

void PgConnection::Exec(const std::string& sql) {
    PGresult* result = PQexec(conn_, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    PQclear(result);
    // Accepts statements with or without rows; any rows are discarded. The error text lives in the
    // connection, so it is still readable after PQclear.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        throw std::runtime_error("falló «" + sql.substr(0, 60) + "»: " + PQerrorMessage(conn_));
    }
}

void FillPgSet(PgConnection& conn, const DataSetSpec& dataSet) {
    conn.Exec("create table if not exists gn_tipca (cod_empr smallint not null, cod_tipc "
              "smallint not null, ini_tipc char(2) not null, nom_tipc varchar(30), act_usua "
              "char(8), act_hora timestamp, act_esta char(1), primary key (cod_empr, cod_tipc, "
              "ini_tipc))");
    conn.Exec("create table if not exists gn_calen (cod_empr smallint not null, cod_tipc "
              "smallint not null, ini_tipc char(2) not null, fec_cale timestamp not null, "
              "tip_dias char(1) not null, ind_labo char(1) not null, act_usua char(8) not null, "
              "act_hora timestamp not null, act_esta char(1) not null, cas_cont integer, "
              "primary key (cod_empr, cod_tipc, ini_tipc, fec_cale))");
    std::string initials;
    for (const std::string& ini : dataSet.initials) {
        // Turns initials A and B into 'A','B' for the SQL array.
        initials += (initials.empty() ? "'" : ",'") + ini + "'";
    }
    const std::string first = StoredDate(dataSet.first);
    // A cross join of companies, initials and types, shared by both inserts: 2 companies, 3
    // initials and 4 types give 24 combinations.
    const std::string types = " from generate_series(1, " + std::to_string(dataSet.companies) +
                              ") e, unnest(array[" + initials + "]) i, generate_series(1, " +
                              std::to_string(dataSet.typesPerInitials) + ") t";
    conn.Exec("insert into gn_tipca select e, t, i, 'TIPO ' || t, 'BENCH', "
              "'2024-01-01', 'A'" +
              types + " on conflict do nothing");
    // isodow 7 is Sunday, stored as 'D' and 'N'; the other days get 'H' and 'S'. generate_series
    // includes both ends, hence days - 1: 31 days from 2024-01-01 end on 2024-01-31. Rows already
    // present are skipped, so filling again is harmless.
    conn.Exec("insert into gn_calen select e, t, i, d, case when extract(isodow from d) = 7 "
              "then 'D' else 'H' end, case when extract(isodow from d) = 7 then 'N' else 'S' "
              "end, 'BENCH', '2024-01-01', 'A', null" +
              types + ", generate_series(date '" + first + "', date '" + first + "' + " +
              std::to_string(dataSet.days - 1) + ", interval '1 day') d on conflict do nothing");
    // Gives the planner statistics for the rows just loaded, so its plans do not depend on when
    // autovacuum gets to them.
    conn.Exec("analyze");
}

PgMonthQuery::PgMonthQuery(const std::string& conninfo) : conn_(conninfo) {
    // The statement name belongs to this connection, so several PgMonthQuery objects can each use
    // "month". With no types given, the server infers them from the columns.
    PGresult* result = PQprepare(conn_.Raw(), "month",
                                 "select * from gn_calen where cod_empr = $1 and ini_tipc = $2 "
                                 "and cod_tipc = $3 and fec_cale between $4 and $5 "
                                 "order by fec_cale",
                                 5, nullptr);
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    if (!ok) {
        throw std::runtime_error(std::string("no se pudo preparar la consulta del mes: ") +
                                 PQerrorMessage(conn_.Raw()));
    }
}

int PgMonthQuery::Run(const MonthKey& key, nlohmann::json* rows) {
    // params holds pointers into these strings, so they must stay alive until PQexecPrepared
    // returns.
    const std::string empr = std::to_string(key.codEmpr);
    const std::string tipc = std::to_string(key.codTipc);
    const std::string from = StoredDate(key.from);
    const std::string to = StoredDate(key.to);
    const char* params[5] = {empr.c_str(), key.iniTipc.c_str(), tipc.c_str(), from.c_str(),
                             to.c_str()};
    PGresult* result = PQexecPrepared(conn_.Raw(), "month", 5, params, nullptr, nullptr, 0);
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        PQclear(result);
        throw std::runtime_error(std::string("falló la consulta del mes: ") +
                                 PQerrorMessage(conn_.Raw()));
    }
    const int count = PQntuples(result);
    const int columns = PQnfields(result);
    for (int row = 0; row < count; ++row) {
        // The row is built even when rows is null, so the cost of reading each value is part of
        // every run.
        nlohmann::json values = nlohmann::json::array();
        for (int column = 0; column < columns; ++column) {
            if (PQgetisnull(result, row, column)) {
                values.push_back(nullptr);
                continue;
            }
            // Results are requested in text format, so numbers become JSON strings too; only SQL
            // nulls keep a distinct form.
            values.push_back(std::string(PQgetvalue(result, row, column)));
        }
        if (rows != nullptr) {
            rows->push_back(std::move(values));
        }
    }
    PQclear(result);
    return count;
}

} // namespace qvbench
