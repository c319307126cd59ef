#pragma once

#include "suite/OQuorvaCliente/SDCOMConnection.h"
#include "suite/OQuorvaCliente/SWorkingDays.h"
#include <QDate>
#include <QString>
#include <nlohmann/json.hpp>

// qgncalen explain: where one day of a calendar type got its classification, as the server
// explains it: what it holds, the change that set it and where that came from, the earlier
// changes, and what the type's holiday rules say of it.

nlohmann::json FetchExplanation(SDCOMConnection& connection, const SCalendarKey& key,
                                const QDate& date);

// The summary line, then what is stored or the weekday default, the notes, the last change and
// the earlier ones, one line each.
QString ExplanationText(const nlohmann::json& explanation);
