#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv::calendar {

// Where a holiday falls before any shift. A rule has exactly one of these.
struct FixedDate {
    std::chrono::month month;
    std::chrono::day day; // 29 February only in leap years
};

struct NthWeekday {
    std::chrono::month month;
    std::chrono::weekday weekday;
    int n; // 1..5, or -1 for the last; a month without a fifth one has no holiday that year
};

struct EasterOffset {
    int days; // from Western Easter Sunday
};

// Dates set by decree, elections or a region's yearly choice: each date is its own anchor.
struct ExplicitDates {
    std::vector<std::chrono::year_month_day> dates;
};

// The day of the June solstice on the country's clock, set each year by decree from it.
struct JuneSolstice {
    int utcOffsetHours; // the clock's hours from UTC in June
};

using Anchor = std::variant<FixedDate, NthWeekday, EasterOffset, ExplicitDates, JuneSolstice>;

// Days to add by the weekday the anchor falls on, indexed by std::chrono::weekday's C encoding
// (0 Sunday). Zero keeps the day in place; no value means no holiday that year.
struct Shift {
    std::array<std::optional<int>, 7> days{0, 0, 0, 0, 0, 0, 0};
    friend bool operator==(const Shift&, const Shift&) = default;
};

// How a shifted day is used: the holiday moves (its own date becomes an ordinary day), or a
// day is added after it and the holiday stays.
enum class ShiftMode { Move, Add };

// Added days carry the holiday's name with this ending.
inline constexpr std::string_view kBridgeSuffix = " (puente)";

// The anchor years a rule exists in: from first to last, every k years counted from first.
struct Validity {
    std::optional<int> first;
    std::optional<int> last;
    int every = 1;
    bool Covers(int year) const;
};

// For one anchor year: another date, or none, in place of what the shift would give; the
// year's day may also be left for the user to confirm.
struct Override {
    int year;
    std::optional<std::chrono::year_month_day> date; // none: no holiday that year
    bool review = false;
};

// Weekdays (C encoding) of the anchor that leave the day for review, from a year on.
struct ReviewOn {
    std::array<bool, 7> weekdays{};
    std::optional<int> first; // none: every year
    bool Covers(std::chrono::weekday weekday, int year) const {
        return weekdays[weekday.c_encoding()] && (!first || year >= *first);
    }
};

struct HolidayRule {
    std::string id; // stable, so that a later generation recognises the days it wrote
    std::string name;
    std::string source;
    Anchor anchor;
    Shift shift;
    ShiftMode mode = ShiftMode::Move;
    Validity validity;
    std::vector<Override> overrides;
    bool working = false;             // "F" with the working-day flag "S"
    std::vector<std::string> regions; // empty: the whole country
    bool review = false;              // set by decree or not settled: a user confirms it
    // The anchor years the day stays on its date whatever the shift says: the years before the
    // law that made it move, or recurring years the law exempts.
    std::optional<Validity> stays;
    // The anchor weekdays on which the year's day is left for a user to confirm, as where the
    // government decides each year what becomes of a holiday on a weekend.
    ReviewOn reviewOn;

    bool AppliesTo(std::string_view region) const;
    const Override* OverrideFor(int year) const;
};

// The named shift maps of the countries' laws; nothing when the name is not one of them.
std::optional<Shift> ShiftPreset(std::string_view name);
const std::vector<std::string_view>& ShiftPresetNames();

// "mon".."sun" as used in the rule files.
std::optional<std::chrono::weekday> WeekdayFromKey(std::string_view key);
const std::array<std::string_view, 7>& WeekdayKeys(); // by C encoding, "sun" first

} // namespace qv::calendar
