/*
 * Asks libpq, through the handle under the Qt connection, which host and port it is connected to,
 * and gives nothing for another engine.
 */
#include "server/core/storage/ConnectedServer.h"

#include <QSqlDriver>
#include <libpq-fe.h>

namespace qgn::server {

std::optional<ServerInUse> ConnectedServer(Database& db) {
    if (db.GetEngine() != Engine::Postgres) {
        return std::nullopt;
    }
    const QVariant handle = db.Connection().driver()->handle();
    // Qt names the type by libpq's struct, not by its typedef.
    const bool isPq =
        qstrcmp(handle.typeName(), "pg_conn*") == 0 || qstrcmp(handle.typeName(), "PGconn*") == 0;
    // The variant holds the pointer itself, so its data is the address of a PGconn pointer; the
    // type name is tested first because the cast checks nothing.
    PGconn* const connection = isPq ? *static_cast<PGconn* const*>(handle.constData()) : nullptr;
    if (connection == nullptr || PQstatus(connection) != CONNECTION_OK) {
        throw DbError(DbError::Kind::Connection, "the connection has no open PostgreSQL handle");
    }
    const char* host = PQhost(connection);
    const char* port = PQport(connection);
    return ServerInUse{host ? host : "", port ? std::atoi(port) : 0};
}

} // namespace qgn::server
