#pragma once

#include "server/core/storage/Database.h"

#include <optional>
#include <string>

namespace qgn::server {

// The PostgreSQL server this thread's connection of `db` reached: the host (a name, an address
// or a socket folder) and port libpq chose among those the DSN names. With a primary and its
// standbys named, this says which of them takes the writes now. nullopt on SQLite.
struct ServerInUse {
    std::string host;
    int port = 0;
};
std::optional<ServerInUse> ConnectedServer(Database& db);

} // namespace qgn::server
