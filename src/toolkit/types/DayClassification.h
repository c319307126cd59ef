#pragma once

#include "TDateTime.h"

#include <QChar>
#include <QString>

namespace qv {

// How a day of a calendar type is classified: its kind ('H' business day, 'D' Sunday or rest
// day, 'F' holiday) and its working-day flag ('S' or 'N').
struct DayClass {
    QChar tipoDia;
    QChar laborable;
    friend bool operator==(const DayClass&, const DayClass&) = default;
};

// Season calendars (initials "BP") show their kinds as low and high season; none of their days
// is a working day by default.
bool IsSeasonCalendar(const QString& initials);

// The classification of a day that has no stored row: Sunday "D"/"N", Monday to Friday
// "H"/"S" ("H"/"N" on a season calendar), Saturday "H"/"N". The editor's month table and the
// working-day service both read defaults from here, so they can never disagree.
DayClass DefaultDayClass(TDateTime day, bool seasonCalendar);

} // namespace qv
