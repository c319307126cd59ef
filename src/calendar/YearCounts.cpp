/*
 * Classifies the days of a year and counts them by kind, per month and in total. ClassifyYear
 * fills the months with weekday defaults, lays the known days over them and only then counts, so
 * the counts reflect the final classes. CaptionsFor supplies the labels that suit the type of
 * calendar.
 */
#include "calendar/YearCounts.h"

#include <stdexcept>

namespace qv::calendar {

using namespace std::chrono;

// An unknown code becomes Other instead of failing, so the day is still counted.
DayKind KindOf(char tipoDia) {
    switch (tipoDia) {
    case 'H':
        return DayKind::Habil;
    case 'D':
        return DayKind::Dominical;
    case 'F':
        return DayKind::Festivo;
    default:
        return DayKind::Other;
    }
}

// The four kinds add up to days, because each day has one kind. laborables is counted apart and
// overlaps them: a holiday with the flag 'S' adds to both festivos and laborables.
void KindCounts::Add(const YearDay& day) {
    ++days;
    stored += day.stored ? 1 : 0;
    laborables += day.cls.laborable == 'S' ? 1 : 0;
    switch (day.kind) {
    case DayKind::Habil:
        ++habiles;
        break;
    case DayKind::Dominical:
        ++dominicales;
        break;
    case DayKind::Festivo:
        ++festivos;
        break;
    case DayKind::Other:
        ++otros;
        break;
    }
}

void KindCounts::Add(const KindCounts& other) {
    habiles += other.habiles;
    dominicales += other.dominicales;
    festivos += other.festivos;
    otros += other.otros;
    laborables += other.laborables;
    stored += other.stored;
    days += other.days;
}

const YearDay& YearClassification::Day(unsigned month, unsigned dayOfMonth) const {
    // The month is tested first because it indexes the array in the last condition. That size is
    // the real length of the month, so Day(2, 29) throws for 2023. The reference returned lives as
    // long as the classification.
    if (month < 1 || month > 12 || dayOfMonth < 1 || dayOfMonth > months[month - 1].size()) {
        throw std::out_of_range("no such day in the classified year");
    }
    return months[month - 1][dayOfMonth - 1];
}

YearClassification ClassifyYear(int year, bool seasonCalendar, std::span<const KnownDay> known) {
    YearClassification result;
    result.year = year;
    result.season = seasonCalendar;
    const std::chrono::year y{year};
    for (unsigned m = 1; m <= 12; ++m) {
        const year_month ym = y / month{m};
        const unsigned last = static_cast<unsigned>((ym / std::chrono::last).day());
        std::vector<YearDay>& days = result.months[m - 1];
        days.reserve(last);
        // Days are added in order with no gaps, so day d sits at position d - 1. Day() and the
        // overlay below rely on this.
        for (unsigned d = 1; d <= last; ++d) {
            const sys_days day{ym / std::chrono::day{d}};
            const DayClass cls = DefaultDayClass(day, seasonCalendar);
            days.push_back({day, cls, false, KindOf(cls.tipoDia)});
        }
    }
    for (const KnownDay& entry : known) {
        const year_month_day ymd{entry.day};
        // The lookup below uses only month and day, so a date of another year would overwrite the
        // wrong day, or with 29 February run past the end of a common year's month.
        if (ymd.year() != y) {
            continue;
        }
        YearDay& day = result.months[static_cast<unsigned>(ymd.month()) - 1]
                                    [static_cast<unsigned>(ymd.day()) - 1];
        // If a date is known twice the later entry wins. The kind has to be recomputed with the
        // class, or the counts would still follow the default.
        day.cls = entry.cls;
        day.stored = entry.stored;
        day.kind = KindOf(entry.cls.tipoDia);
    }
    for (unsigned m = 0; m < 12; ++m) {
        for (const YearDay& day : result.months[m]) {
            result.perMonth[m].Add(day);
        }
        // Adding up the months rather than the days keeps the total equal to the sum of the
        // monthly figures.
        result.total.Add(result.perMonth[m]);
    }
    return result;
}

// The captions are filled by position, so their order must follow the fields of CountCaptions.
// Only the first two depend on the type of calendar.
CountCaptions CaptionsFor(bool seasonCalendar) {
    if (seasonCalendar) {
        return {"Temporada Baja", "Temporada Alta", "Festivos", "Otros", "Laborables"};
    }
    return {"Hábiles", "Dominicales", "Festivos", "Otros", "Laborables"};
}

} // namespace qv::calendar
