#pragma once

#include <QString>
#include <string>

namespace qgn::server {

enum class Engine { Sqlite, Postgres };

// Where a database lives, read from a DSN: a SQLite file path (or "sqlite:PATH") or a
// "postgresql://user[:password]@[host][:port]/db[?host=/socket/dir&...]" URI.
struct DsnTarget {
    Engine engine = Engine::Sqlite;
    QString path;  // SQLite file
    QString host;  // PostgreSQL host name or socket directory
    int port = -1; // -1: the driver's default
    QString user;
    QString password; // only when the URI carries one; never logged
    QString database;
    QString options; // QPSQL connect options ("sslmode=require;connect_timeout=5")

    // The DSN without its password, for messages.
    QString Display() const;
};

// Raises std::runtime_error with a Spanish message when the DSN cannot be read.
DsnTarget ParseDsn(const std::string& dsn);

} // namespace qgn::server
