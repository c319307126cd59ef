/*
 * Answers what a rule covers, by year, region and override, and holds the fixed tables of named
 * shifts and weekday keys. The tables are function-local statics, built on first use and returned
 * by reference, so the views and references handed out stay valid while the program runs. Weekdays
 * are array positions throughout, with Sunday at 0.
 */
#include "calendar/HolidayRule.h"

#include <algorithm>
#include <utility>

namespace qv::calendar {

namespace {

// Weekday order in the presets' rows: Sunday first, as std::chrono::weekday counts. Monday (1)
// has no name: no preset moves a Monday.
constexpr int kSun = 0, kTue = 2, kWed = 3, kThu = 4, kFri = 5, kSat = 6;

// Weekdays that are not listed keep the zero of a default Shift, so the holiday stays in place on
// them.
Shift Map(std::initializer_list<std::pair<int, int>> entries) {
    Shift shift;
    for (const auto& [weekday, days] : entries) {
        shift.days[static_cast<std::size_t>(weekday)] = days;
    }
    return shift;
}

struct Preset {
    std::string_view name;
    Shift shift;
};

const std::vector<Preset>& Presets() {
    // Each pair is a weekday and the days to add. In "next-monday" a Wednesday gets 5 and lands on
    // the following Monday. In "ar-move" Tuesday and Wednesday go back to Monday, Thursday and
    // Friday go forward to the next one, and the weekend stays. In "ec-move" Wednesday, Thursday
    // and Saturday all land on Friday.
    static const std::vector<Preset> presets = {
        {"next-monday", Map({{kTue, 6}, {kWed, 5}, {kThu, 4}, {kFri, 3}, {kSat, 2}, {kSun, 1}})},
        {"ar-move", Map({{kTue, -1}, {kWed, -2}, {kThu, 4}, {kFri, 3}})},
        {"nearest-monday", Map({{kTue, -1}, {kWed, -2}, {kThu, -3}, {kFri, 3}})},
        {"gt-monday", Map({{kTue, -1}, {kWed, -2}, {kThu, 4}, {kFri, 3}, {kSat, 2}, {kSun, 1}})},
        {"ec-move", Map({{kTue, -1}, {kWed, 2}, {kThu, 1}, {kSat, -1}, {kSun, 1}})},
        {"weekend-fri-mon", Map({{kSat, -1}, {kSun, 1}})},
        {"sunday-monday", Map({{kSun, 1}})},
    };
    return presets;
}

} // namespace

bool Validity::Covers(int year) const {
    if (first && year < *first) {
        return false;
    }
    if (last && year > *last) {
        return false;
    }
    // With first 2020 and every 4, 2024 is covered and 2025 is not. Without a first year there is
    // nothing to count from, so every is ignored. It must not be zero, since the remainder would
    // be undefined.
    return !first || (year - *first) % every == 0;
}

bool HolidayRule::AppliesTo(std::string_view region) const {
    if (regions.empty()) {
        return true;
    }
    // The match is exact and case-sensitive. An empty region matches no listed code, which leaves
    // only the national rules.
    return std::find(regions.begin(), regions.end(), region) != regions.end();
}

// Null means the year has no override, which differs from an override without a date: that one
// cancels the holiday. If a year appears twice the first entry wins. The pointer leads into the
// rule's own vector.
const Override* HolidayRule::OverrideFor(int year) const {
    const auto found = std::find_if(overrides.begin(), overrides.end(),
                                    [year](const Override& o) { return o.year == year; });
    return found == overrides.end() ? nullptr : &*found;
}

std::optional<Shift> ShiftPreset(std::string_view name) {
    for (const Preset& preset : Presets()) {
        if (preset.name == name) {
            return preset.shift;
        }
    }
    return std::nullopt;
}

const std::vector<std::string_view>& ShiftPresetNames() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> all;
        for (const Preset& preset : Presets()) {
            all.push_back(preset.name);
        }
        return all;
    }();
    return names;
}

const std::array<std::string_view, 7>& WeekdayKeys() {
    static const std::array<std::string_view, 7> keys = {"sun", "mon", "tue", "wed",
                                                         "thu", "fri", "sat"};
    return keys;
}

std::optional<std::chrono::weekday> WeekdayFromKey(std::string_view key) {
    const auto& keys = WeekdayKeys();
    const auto found = std::find(keys.begin(), keys.end(), key);
    if (found == keys.end()) {
        return std::nullopt;
    }
    // The position in the key table is the C encoding: "tue" is at index 2, and weekday(2) is
    // Tuesday. Reordering the keys would change the meaning of each one.
    return std::chrono::weekday(static_cast<unsigned>(found - keys.begin()));
}

} // namespace qv::calendar
