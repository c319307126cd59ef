#pragma once

#include "tools/qgncalen/CalenOptions.h"

#include "suite/OQuorvaCliente/SDCOMConnection.h"
#include "suite/OQuorvaCliente/SWorkingDays.h"
#include <QString>
#include <nlohmann/json.hpp>

// qgncalen history: every change of a calendar type (or of its days on one date or in a range,
// optionally by one user), newest first, read page after page from the server.

// {"calendar": {cod_empr, ini_tipc, cod_tipc}, "changes": [...]} as the history call gives
// them, all pages joined.
nlohmann::json FetchHistory(SDCOMConnection& connection, const SCalendarKey& key,
                            const CalenOptions& options);

// One line per change: when, who, from where, what and the values before and after.
QString HistoryTable(const nlohmann::json& history);
