#pragma once

#include <QString>
#include <QStringList>
#include <string>

namespace qgn::server {

enum class Engine { Sqlite, Postgres };

// Where a database lives, read from a DSN: a SQLite file path (or "sqlite:PATH") or a
// "postgresql://user[:password]@[host][:port]/db[?host=/socket/dir&...]" URI. A PostgreSQL
// database may be named by several servers, a primary and its standbys, as libpq takes them:
// "postgresql://user@a:5432,b:5433/db" or "...?host=a,b&port=5432,5433"; the connection then
// goes to whichever of them takes writes (target_session_attrs=read-write unless the DSN says
// otherwise), so that a promoted standby is found by connecting again.
struct DsnTarget {
    Engine engine = Engine::Sqlite;
    QString path;  // SQLite file
    QString host;  // PostgreSQL host name or socket directory; several, separated by commas
    int port = -1; // -1: the driver's default, or several ports (see ports)
    // The port of each host in host's order when the DSN names several ports; they reach the
    // driver through options, since it takes one port as a number.
    QStringList ports;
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
