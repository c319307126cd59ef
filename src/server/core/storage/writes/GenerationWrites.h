#pragma once

#include "server/core/common/Session.h"
#include "server/core/storage/Database.h"
#include "server/core/storage/writes/DayWrites.h"
#include "server/core/storage/writes/HistoryRows.h"

#include "calendar/DayClassification.h"
#include <chrono>
#include <string>
#include <utility>
#include <vector>

// The writes of holidays from rules: the days a generation changes, their history (origin
// "reglas" for the days of the rules, "año" for the weekday defaults of "Generar año", both
// naming the generation) and the marks in qgn_generations and qgn_generated_days that tell a
// later generation which rule wrote each day.
namespace qgn::server::writes {

// What one generation changes: days written from the rules (or back to their weekday default
// when the rules no longer produce them) and the days "Generar año" stores with their default.
struct GeneratedDay {
    std::chrono::sys_days date;
    qv::calendar::DayClass value;
    std::vector<std::string> ruleIds; // empty: taken back to the weekday default
    bool stored = false;              // a gn_calen row exists: it is updated
};

struct Generation {
    TypeKey key;
    int firstYear = 0;
    int lastYear = 0;
    std::vector<GeneratedDay> days;
    std::vector<std::pair<std::chrono::sys_days, qv::calendar::DayClass>> filled;
};

// Writes a generation inside the caller's transaction and returns its number: every change a
// generation makes to gn_calen goes through here, with the mark that tells a later generation
// which rule wrote each day. A day taken back loses its mark, and filled days get none: a day
// with no mark that holds its weekday default is not one set by hand.
int WriteGeneration(Database& db, const sessions::Session& session, const Generation& generation);
// The same with the change history's rows joining the caller's batch, which the caller flushes
// before the commit: a write of many generations (a fill of many types) then stores its history
// in full batches instead of ending each type with a short one.
int WriteGeneration(Database& db, const sessions::Session& session, const Generation& generation,
                    history::Batch& changes);

// Inside the caller's transaction, when the server deletes a calendar type: its holiday settings
// and the marks of its generations go with it, so a type created later under the same key starts
// with none of them (its days were deleted with the type, and the marks would call new days
// generated).
void ForgetType(Database& db, const TypeKey& key);

} // namespace qgn::server::writes
