#pragma once

#include "calendar/HolidayRule.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace qv::calendar {

// One day the rules make a holiday. Days of several rules on one date are one day with all
// their names.
struct Holiday {
    std::chrono::year_month_day date;
    std::vector<std::string> names;   // in the order of the rules
    std::vector<std::string> ruleIds; // the rules that produced the day
    bool working = false;             // every rule of the day has the working flag
    bool review = false;              // some rule of the day is left for the user to confirm

    char TipDias() const { return 'F'; }
    char IndLabo() const { return working ? 'S' : 'N'; }
};

// The holidays of one year for a region (empty: the national rules only), sorted by date.
// Each rule is evaluated for the anchor years year-1..year+1 and only what lands in the year is
// kept, so a holiday moved across a year end is found in the year it moves into.
std::vector<Holiday> HolidaysOfYear(const std::vector<HolidayRule>& rules, std::chrono::year year,
                                    std::string_view region = {});

} // namespace qv::calendar
