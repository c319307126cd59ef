#pragma once

#include <chrono>

namespace qv::calendar {

// Western (Gregorian) Easter Sunday of a year, by the anonymous Gregorian algorithm.
std::chrono::year_month_day EasterSunday(std::chrono::year year);

} // namespace qv::calendar
