#pragma once

#include "server/core/access/Sessions.h"
#include "server/core/storage/Database.h"

#include <nlohmann/json.hpp>

// The server's late-bound methods.
namespace qgn::server::methods {

using nlohmann::json;

// {args:[statement, value...]} -> {result:1, error:""}. Only statements the server knows run;
// anything else is refused with ApiError 403 before anything is run. A statement the database
// refuses gives {result:0, error:TEXT}.
json EjecutarSQL(Database& db, const sessions::Session& session, const json& request);

// {} -> {value:"YYYY-MM-DDTHH:MM:SS"}, the server's local date-time.
json BuscarFechaServidor();

} // namespace qgn::server::methods
