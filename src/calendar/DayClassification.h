#pragma once

#include <chrono>
#include <string_view>

namespace qv::calendar {

// How a day of a calendar type is classified: its kind ('H' business day, 'D' Sunday or rest
// day, 'F' holiday) and its working-day flag ('S' or 'N').
struct DayClass {
    char tipoDia;
    char laborable;
    friend bool operator==(const DayClass&, const DayClass&) = default;
};

// Season calendars (initials "BP") show their kinds as low and high season; none of their days
// is a working day by default.
bool IsSeasonCalendar(std::string_view initials);

// The classification of a day that has no stored row: Sunday "D"/"N", Monday to Friday
// "H"/"S" ("H"/"N" on a season calendar), Saturday "H"/"N". The editor's month table, the
// working-day service and the generation of whole years all read defaults from here, so they
// can never disagree.
DayClass DefaultDayClass(std::chrono::weekday weekday, bool seasonCalendar);
DayClass DefaultDayClass(std::chrono::sys_days day, bool seasonCalendar);

} // namespace qv::calendar
