#pragma once

#include "server/core/common/Session.h"
#include "server/core/storage/Database.h"

#include "calendar/HolidayFiles.h"
#include <nlohmann/json.hpp>

// POST /v1/history/explain: where one day of a calendar type got its classification. The stored
// row or the weekday default, the last change with its origin and the earlier ones, and, where
// the type follows holiday rules, whether the rules' holiday of that day was applied and kept
// (see docs/protocol.md). Audit users may read; a company the user may not use is refused.
namespace qgn::server::explain {

using nlohmann::json;

// The earlier changes listed at most, beside the last one.
inline constexpr int kMaxEarlier = 50;
inline constexpr int kDefaultEarlier = 10;

json Explain(Database& db, const sessions::Session& session,
             const qv::calendar::HolidayCatalog& catalog, const json& request);

} // namespace qgn::server::explain
