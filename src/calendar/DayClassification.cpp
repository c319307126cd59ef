/*
 * Maps a weekday to its kind and working-day flag through fixed branches; the date overload first
 * reduces its day to a weekday, so both overloads give the same answer.
 */
#include "calendar/DayClassification.h"

namespace qv::calendar {

bool IsSeasonCalendar(std::string_view initials) {
    return initials == "BP";
}

DayClass DefaultDayClass(std::chrono::weekday weekday, bool seasonCalendar) {
    if (weekday == std::chrono::Sunday) {
        return {'D', 'N'};
    }
    if (weekday == std::chrono::Saturday) {
        return {'H', 'N'};
    }
    return {'H', seasonCalendar ? 'N' : 'S'};
}

DayClass DefaultDayClass(std::chrono::sys_days day, bool seasonCalendar) {
    return DefaultDayClass(std::chrono::weekday(day), seasonCalendar);
}

} // namespace qv::calendar
