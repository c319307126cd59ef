#pragma once

#include "server/core/common/Session.h"
#include "server/core/storage/Database.h"

#include <nlohmann/json.hpp>
#include <string>

// Putting changes back (see docs/protocol.md, "Putting changes back"): POST /v1/putback/undo
// gives one day or a type's name the value it had before one change, and POST
// /v1/putback/restore shows, and with apply writes, what a type's days held at a moment.
// Raises ApiError for the client.
namespace qgn::server::putback {

nlohmann::json Run(Database& db, const sessions::Session& session, const std::string& verb,
                   const nlohmann::json& request);

} // namespace qgn::server::putback
