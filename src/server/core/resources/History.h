#pragma once

#include "server/core/access/Sessions.h"
#include "server/core/storage/Catalog.h"
#include "server/core/storage/Database.h"

#include <QDate>
#include <QString>
#include <QVariant>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// Reading the change history of days and calendar types (storage/writes/HistoryRows.h writes
// its rows).
namespace qgn::server::history {

using nlohmann::json;

// POST /v1/history: the changes of one calendar type, newest first, a page at a time (see
// docs/protocol.md). Audit users may read; a company the user may not use is refused.
json List(Database& db, const sessions::Session& session, const json& request);

} // namespace qgn::server::history
