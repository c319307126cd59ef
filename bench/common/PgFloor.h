#pragma once

#include "CalenData.h"

#include <libpq-fe.h>
#include <nlohmann/json.hpp>

#include <string>

namespace qvbench {

// A throwaway PostgreSQL cluster in a temporary folder, reachable only on a Unix socket there.
// PostgreSQL refuses to run as root, so it runs as the `postgres` system user.
class PgCluster {
public:
    PgCluster();
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    std::string SocketDir() const { return dir_; }
    int Port() const { return port_; }
    std::string ConnInfo(const std::string& database) const;
    std::string Uri(const std::string& database) const;
    void CreateDatabase(const std::string& name);

private:
    std::string dir_;
    int port_ = 0;
    bool started_ = false;
};

// One libpq connection; raises with the server's message when a statement fails.
class PgConnection {
public:
    explicit PgConnection(const std::string& conninfo);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    void Exec(const std::string& sql);
    PGconn* Raw() { return conn_; }

private:
    PGconn* conn_ = nullptr;
};

// Fills gn_calen server-side (generate_series), the same shape as the SQLite sets.
void FillPgSet(PgConnection& conn, const DataSetSpec& dataSet);

// The month's range query as a prepared statement, every column of every row read.
class PgMonthQuery {
public:
    explicit PgMonthQuery(const std::string& conninfo);
    int Run(const MonthKey& key, nlohmann::json* rows = nullptr);

private:
    PgConnection conn_;
};

} // namespace qvbench
