/*
 * Turns a set of holiday rules into the dated holidays of one year. HolidaysOfYear drops the rules
 * that do not apply to the region and hands the rest to Evaluate, one anchor year at a time.
 * Evaluate gets the anchor dates from AnchorsOf unless an override settles the year, then shifts
 * them by weekday. The resulting occurrences are merged by date in an ordered map, which also
 * gives the sorted result.
 */
#include "calendar/HolidayEngine.h"

#include "calendar/Easter.h"
#include "calendar/Solstice.h"

#include <algorithm>
#include <map>

namespace qv::calendar {

namespace {

using std::chrono::sys_days;
using std::chrono::year_month_day;

// The day may lie outside the anchor year; HolidaysOfYear does the filtering.
struct Occurrence {
    sys_days day;
    std::string name;
    bool review;
};

// Where the rule's anchor falls in one year; nothing when that year has no such date (29
// February, a fifth weekday).
std::vector<sys_days> AnchorsOf(const Anchor& anchor, std::chrono::year year) {
    using namespace std::chrono;
    if (const auto* fixed = std::get_if<FixedDate>(&anchor)) {
        // 29 February 2023 fails ok() and gives no day; converted unchecked, it would become 1
        // March.
        const year_month_day date{year, fixed->month, fixed->day};
        return date.ok() ? std::vector<sys_days>{date} : std::vector<sys_days>{};
    }
    if (const auto* nth = std::get_if<NthWeekday>(&anchor)) {
        // -1 stands for the last such weekday, which every month has, so no ok() is needed. It
        // must be handled before the cast to unsigned below.
        if (nth->n == -1) {
            return {
                sys_days(year_month_weekday_last{year, nth->month, weekday_last{nth->weekday}})};
        }
        const year_month_weekday date{year, nth->month,
                                      weekday_indexed{nth->weekday, static_cast<unsigned>(nth->n)}};
        return date.ok() ? std::vector<sys_days>{sys_days(date)} : std::vector<sys_days>{};
    }
    if (const auto* easter = std::get_if<EasterOffset>(&anchor)) {
        return {sys_days(EasterSunday(year)) + days(easter->days)};
    }
    if (const auto* solstice = std::get_if<JuneSolstice>(&anchor)) {
        return {sys_days(JuneSolsticeDay(year, solstice->utcOffsetHours))};
    }
    // ExplicitDates is what remains; std::get would throw for an anchor type added without its own
    // branch above.
    std::vector<sys_days> found;
    for (const year_month_day& date : std::get<ExplicitDates>(anchor).dates) {
        if (date.year() == year) {
            found.push_back(date);
        }
    }
    return found;
}

// The days one rule gives for one anchor year, wherever they land.
std::vector<Occurrence> Evaluate(const HolidayRule& rule, std::chrono::year anchorYear) {
    const int year = static_cast<int>(anchorYear);
    // Validity, overrides and stays are looked up by the anchor year, even when the day lands in
    // another one.
    if (!rule.validity.Covers(year)) {
        return {};
    }
    // An override replaces anchor and shift altogether, and one with no date cancels the rule for
    // that year.
    if (const Override* fixed = rule.OverrideFor(year)) {
        if (!fixed->date) {
            return {};
        }
        return {{sys_days(*fixed->date), rule.name, rule.review || fixed->review}};
    }
    const bool stays = rule.stays && rule.stays->Covers(year);
    std::vector<Occurrence> found;
    for (const sys_days anchor : AnchorsOf(rule.anchor, anchorYear)) {
        // c_encoding counts from Sunday as 0 to Saturday as 6, the index order of shift.days.
        const unsigned weekday = std::chrono::weekday(anchor).c_encoding();
        // No offset means the rule gives nothing on that weekday, whereas 0 keeps the day in
        // place.
        const std::optional<int> offset = stays ? std::optional<int>(0) : rule.shift.days[weekday];
        if (!offset) {
            continue;
        }
        const bool review =
            rule.review || rule.reviewOn.Covers(std::chrono::weekday(weekday), year);
        if (rule.mode == ShiftMode::Move) {
            found.push_back({anchor + std::chrono::days(*offset), rule.name, review});
            continue;
        }
        // Outside Move the anchor day is kept and the shifted one is added: a Thursday with offset
        // 1 gives Thursday and a bridge Friday.
        found.push_back({anchor, rule.name, review});
        if (*offset != 0) {
            found.push_back({anchor + std::chrono::days(*offset),
                             rule.name + std::string(kBridgeSuffix), review});
        }
    }
    return found;
}

} // namespace

std::vector<Holiday> HolidaysOfYear(const std::vector<HolidayRule>& rules, std::chrono::year year,
                                    std::string_view region) {
    std::map<sys_days, Holiday> days;
    for (const HolidayRule& rule : rules) {
        if (!rule.AppliesTo(region)) {
            continue;
        }
        // A Saturday 1 January 2022 with offset -1 lands on 31 December 2021, so a request for
        // 2021 finds it at delta 1.
        for (int delta = -1; delta <= 1; ++delta) {
            for (const Occurrence& occurrence : Evaluate(rule, year + std::chrono::years(delta))) {
                const year_month_day date{occurrence.day};
                if (date.year() != year) {
                    continue;
                }
                auto [entry, created] = days.try_emplace(occurrence.day);
                Holiday& day = entry->second;
                if (created) {
                    day.date = date;
                    // Starts true because the flags are combined with "and"; the default false
                    // would make every day a rest day.
                    day.working = true;
                }
                // A rest day and a working-flag holiday on one date make a rest day.
                day.working = day.working && rule.working;
                day.review = day.review || occurrence.review;
                // Names and ids are deduplicated separately, since two rules may share a name and
                // one rule may reach a date twice.
                if (std::find(day.names.begin(), day.names.end(), occurrence.name) ==
                    day.names.end()) {
                    day.names.push_back(occurrence.name);
                }
                if (std::find(day.ruleIds.begin(), day.ruleIds.end(), rule.id) ==
                    day.ruleIds.end()) {
                    day.ruleIds.push_back(rule.id);
                }
            }
        }
    }
    std::vector<Holiday> sorted;
    sorted.reserve(days.size());
    for (auto& [day, holiday] : days) {
        sorted.push_back(std::move(holiday));
    }
    return sorted;
}

} // namespace qv::calendar
