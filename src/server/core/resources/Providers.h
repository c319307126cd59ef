#pragma once

#include "server/core/access/Sessions.h"
#include "server/core/storage/Catalog.h"
#include "server/core/storage/Database.h"

#include <nlohmann/json.hpp>
#include <string>

// Opening a provider and storing one change through it. Both raise ApiError for the client.
namespace qgn::server::providers {

using nlohmann::json;

// {sql?, params:[{name, type, value}]} -> {fields:[...], rows:[[...]]}, as the reply's text.
std::string OpenRecords(Database& db, const sessions::Session& session,
                        const catalog::ProviderDef& provider, const json& request);

// {op, key?, values?} -> {ok:true}, committed before it returns.
json Apply(Database& db, const sessions::Session& session, const catalog::ProviderDef& provider,
           const json& request);

} // namespace qgn::server::providers
