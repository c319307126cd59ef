/*
 * Classifies a day from its weekday alone; the calendar type matters only from Monday to Friday,
 * and its initials are matched case-sensitively.
 */
#include "DayClassification.h"

namespace qv {

bool IsSeasonCalendar(const QString& initials) { return initials == QLatin1String("BP"); }

DayClass DefaultDayClass(TDateTime day, bool seasonCalendar) {
    switch (day.DayOfWeek()) {
    case 1: // Sunday
        return {QChar('D'), QChar('N')};
    case 7: // Saturday
        return {QChar('H'), QChar('N')};
    default:
        return {QChar('H'), seasonCalendar ? QChar('N') : QChar('S')};
    }
}

} // namespace qv
