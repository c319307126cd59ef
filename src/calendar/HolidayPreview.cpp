/*
 * Compares the holidays the rules give for a year with the stored days and the marks of earlier
 * generations, and gives each day a status. PreviewYear builds its rows in two passes, first the
 * produced days through ProducedRow and then the marked days the rules have dropped, and sorts
 * them together. FillYear lists the remaining days that need a default. The stored days and marks
 * are only read here; the results are proposals for the caller.
 */
#include "calendar/HolidayPreview.h"

#include <algorithm>

namespace qv::calendar {

namespace {

using std::chrono::sys_days;

// Null stands for "no entry" throughout the helpers below. The pointer leads into the caller's map
// and holds only while that entry exists.
template <typename Map> const typename Map::mapped_type* Lookup(const Map& map, sys_days day) {
    const auto found = map.find(day);
    return found == map.end() ? nullptr : &found->second;
}

// By hand: stored, and either no generation wrote it or its values changed since.
bool ByHand(const DayClass* stored, const GeneratedMark* mark) {
    // If a generation wrote 'F' with 'N' and the day now holds 'F' with 'S', the values differ and
    // the day counts as set by hand.
    return stored && (!mark || mark->written != *stored);
}

// A day no generation wrote that holds its weekday default is what the editor's save of an
// untouched month leaves behind: nobody chose it, so it counts as not stored.
const DayClass* Chosen(sys_days day, const DayClass* stored, const GeneratedMark* mark,
                       bool seasonCalendar) {
    // The mark matters: a marked day that was put back to its default was changed by someone, so
    // it must stay visible to ByHand.
    if (stored && !mark && *stored == DefaultDayClass(day, seasonCalendar)) {
        return nullptr;
    }
    return stored;
}

// Judges the status on the filtered value but shows the saved one, so a row can be "nuevo" and
// still carry a stored class. That is the untouched weekday default, which the proposal may
// replace.
PreviewRow ProducedRow(const Holiday& holiday, const DayClass* saved, const GeneratedMark* mark,
                       bool seasonCalendar) {
    const DayClass* stored = Chosen(sys_days(holiday.date), saved, mark, seasonCalendar);
    PreviewRow row{sys_days(holiday.date),
                   holiday.names,
                   holiday.ruleIds,
                   {holiday.TipDias(), holiday.IndLabo()},
                   saved ? std::optional<DayClass>(*saved) : std::nullopt,
                   PreviewStatus::Nuevo};
    // The order of these tests decides. Manual comes first, so a day set by hand stays manual even
    // when it equals the proposal. The equality test precedes the review test, so a day already
    // stored as proposed is not put up for confirmation again. What reaches "cambia" is still as
    // an earlier generation wrote it, but the rules now give something else.
    if (ByHand(stored, mark)) {
        row.status = PreviewStatus::Manual;
    } else if (stored && *stored == row.proposed) {
        row.status = PreviewStatus::SinCambio;
    } else if (holiday.review) {
        row.status = PreviewStatus::SujetoADecreto;
    } else if (stored) {
        row.status = PreviewStatus::Cambia;
    }
    return row;
}

} // namespace

std::string_view StatusText(PreviewStatus status) {
    switch (status) {
    case PreviewStatus::Nuevo:
        return "nuevo";
    case PreviewStatus::Cambia:
        return "cambia";
    case PreviewStatus::SinCambio:
        return "sin cambio";
    case PreviewStatus::Manual:
        return "manual";
    case PreviewStatus::SujetoADecreto:
        return "sujeto a decreto";
    }
    // Reached only by a value outside the enumerators. Leaving out a default case lets the
    // compiler warn when a status is added and not handled above.
    return "";
}

std::vector<PreviewRow> PreviewYear(const std::vector<Holiday>& generated, std::chrono::year year,
                                    const std::map<sys_days, DayClass>& stored,
                                    const std::map<sys_days, GeneratedMark>& marks,
                                    bool seasonCalendar) {
    std::vector<PreviewRow> rows;
    for (const Holiday& holiday : generated) {
        const sys_days day{holiday.date};
        rows.push_back(
            ProducedRow(holiday, Lookup(stored, day), Lookup(marks, day), seasonCalendar));
    }
    // Second pass: days an earlier generation made holidays and the rules no longer give. The
    // marks may span several years, hence the year test.
    for (const auto& [markedDay, mark] : marks) {
        // A named copy: clang 14 cannot capture a structured binding in the lambda below.
        const sys_days day = markedDay;
        const std::chrono::year_month_day date{day};
        const bool produced =
            std::any_of(generated.begin(), generated.end(),
                        [&](const Holiday& h) { return sys_days(h.date) == day; });
        // Days "Generar año" filled carry no rule: nothing of them is a holiday to take back.
        if (date.year() != year || produced || mark.ruleIds.empty()) {
            continue;
        }
        const DayClass* now = Lookup(stored, day);
        if (!now) {
            continue; // deleted since: nothing left to take back
        }
        const DayClass byDefault = DefaultDayClass(day, seasonCalendar);
        // The proposal is to go back to the weekday default; the empty names and rule ids tell the
        // row apart from a produced one. It stays "cambia" only if the day still holds what was
        // generated and that differs from the default.
        PreviewRow row{day, {}, {}, byDefault, *now, PreviewStatus::Cambia};
        if (ByHand(now, &mark)) {
            row.status = PreviewStatus::Manual;
        } else if (*now == byDefault) {
            row.status = PreviewStatus::SinCambio;
        }
        rows.push_back(row);
    }
    // The second pass is appended after the first, so its dates need interleaving. It skips
    // produced dates, so the two passes never share one.
    std::sort(rows.begin(), rows.end(),
              [](const PreviewRow& a, const PreviewRow& b) { return a.date < b.date; });
    return rows;
}

std::vector<std::pair<sys_days, DayClass>> FillYear(std::chrono::year year,
                                                    const std::map<sys_days, DayClass>& stored,
                                                    const std::vector<sys_days>& written,
                                                    bool seasonCalendar) {
    std::vector<std::pair<sys_days, DayClass>> days;
    const sys_days first{year / std::chrono::January / 1};
    const sys_days last{year / std::chrono::December / 31};
    // The bound is inclusive, so 31 December is covered and a leap year gives 366 candidates.
    for (sys_days day = first; day <= last; day += std::chrono::days(1)) {
        // The days about to be written are left out too; otherwise the same date could be stored
        // twice, once as a holiday and once as its default.
        if (stored.count(day) || std::find(written.begin(), written.end(), day) != written.end()) {
            continue;
        }
        days.emplace_back(day, DefaultDayClass(day, seasonCalendar));
    }
    return days;
}

} // namespace qv::calendar
