#pragma once

#include "server/core/storage/Database.h"

namespace qgn::server::schema {

// The schema version this server writes and expects.
constexpr int kCurrentVersion = 9;

// The stored version; 0 when the database holds no schema of ours.
int StoredVersion(Database& db);

// Creates the schema or brings an older one up to kCurrentVersion, each step in its own
// transaction. Raises std::runtime_error when the database is newer than this server.
void Migrate(Database& db);

// Raises std::runtime_error with what to do when the database is not at kCurrentVersion.
void Check(Database& db);

} // namespace qgn::server::schema
