#pragma once

#include "server/core/Catalog.h"
#include "server/core/Database.h"
#include "server/core/Sessions.h"
#include "server/core/writes/HistoryRows.h"

#include <QDate>
#include <QString>
#include <QVariant>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// Reading the change history of days and calendar types (see writes/HistoryRows.h for how its
// rows are written).
namespace qgn::server::history {

using nlohmann::json;

// POST /v1/history: the changes of one calendar type, newest first, a page at a time (see
// docs/protocol.md). Audit users may read; a company the user may not use is refused.
json List(Database& db, const sessions::Session& session, const json& request);

} // namespace qgn::server::history
