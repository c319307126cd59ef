#pragma once

#include "calendar/DayClassification.h"

#include <array>
#include <chrono>
#include <span>
#include <string>
#include <vector>

namespace qv::calendar {

// A day as a reader of gn_calen found it: stored is false when it has no row and the caller
// already put its weekday default in.
struct KnownDay {
    std::chrono::sys_days day;
    DayClass cls;
    bool stored = true;
};

// The kinds a year is counted by. Other is a stored kind this editor never writes ("X", a
// blank): it is shown as it is and counted apart, so it never swells a known kind.
enum class DayKind { Habil, Dominical, Festivo, Other };

DayKind KindOf(char tipoDia);

struct YearDay {
    std::chrono::sys_days day;
    DayClass cls;
    bool stored = false;
    DayKind kind = DayKind::Habil;
};

struct KindCounts {
    int habiles = 0;
    int dominicales = 0;
    int festivos = 0;
    int otros = 0;
    int laborables = 0; // ind_labo "S", whatever the kind
    int stored = 0;     // days with a row; the rest took their weekday default
    int days = 0;

    void Add(const YearDay& day);
    void Add(const KindCounts& other);
    friend bool operator==(const KindCounts&, const KindCounts&) = default;
};

// Every day of a year with its effective classification, and the counts of each month and of
// the whole year.
struct YearClassification {
    int year = 0;
    bool season = false;
    std::array<std::vector<YearDay>, 12> months;
    std::array<KindCounts, 12> perMonth{};
    KindCounts total;

    const YearDay& Day(unsigned month, unsigned dayOfMonth) const;
};

// The days given (any order; days outside the year are ignored, a later entry for the same day
// wins) over the weekday defaults of the year.
YearClassification ClassifyYear(int year, bool seasonCalendar, std::span<const KnownDay> known);

// The captions of the counts: "Hábiles", "Dominicales" or the season names of a season
// calendar, "Festivos", "Otros", "Laborables".
struct CountCaptions {
    std::string habiles;
    std::string dominicales;
    std::string festivos;
    std::string otros;
    std::string laborables;
};
CountCaptions CaptionsFor(bool seasonCalendar);

} // namespace qv::calendar
