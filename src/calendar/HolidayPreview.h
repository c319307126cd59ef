#pragma once

#include "calendar/DayClassification.h"
#include "calendar/HolidayEngine.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::calendar {

// What an earlier generation wrote on a day: the values, so that a later one can tell a day
// changed by hand since (its stored values differ) from one still as generated.
struct GeneratedMark {
    std::vector<std::string> ruleIds; // none: a day of "Generar año" with its weekday default
    DayClass written;
};

enum class PreviewStatus { Nuevo, Cambia, SinCambio, Manual, SujetoADecreto };

// The status as the user reads it: "nuevo", "cambia", "sin cambio", "manual", "sujeto a decreto".
std::string_view StatusText(PreviewStatus status);

struct PreviewRow {
    std::chrono::sys_days date;
    std::vector<std::string> names;   // none when the rules no longer produce the day
    std::vector<std::string> ruleIds; // likewise
    DayClass proposed;                // the holiday, or the weekday default it goes back to
    std::optional<DayClass> stored;
    PreviewStatus status;
};

// One row per day the rules produce in the year, and one per day an earlier generation made a
// holiday that the rules no longer produce. A day stored with no generation's mark that differs
// from its weekday default, or a day changed since its generation, is "manual" and is never
// proposed for writing; a day with no mark that holds its weekday default counts as not stored.
// A day of a rule marked for review is "sujeto a decreto" unless it is already stored as
// generated.
std::vector<PreviewRow> PreviewYear(const std::vector<Holiday>& generated, std::chrono::year year,
                                    const std::map<std::chrono::sys_days, DayClass>& stored,
                                    const std::map<std::chrono::sys_days, GeneratedMark>& marks,
                                    bool seasonCalendar);

// The days of the year "Generar año" stores with their weekday default: those with no stored row
// and not among the days being written.
std::vector<std::pair<std::chrono::sys_days, DayClass>>
FillYear(std::chrono::year year, const std::map<std::chrono::sys_days, DayClass>& stored,
         const std::vector<std::chrono::sys_days>& written, bool seasonCalendar);

} // namespace qv::calendar
