#pragma once

#include <chrono>

namespace qv::calendar {

// The day of the June solstice on a clock utcOffsetHours from UTC (Chile: -4), from the
// solstice's instant by the mean-equinox series and its periodic terms (within a minute or so
// for 1000..3000). Only a solstice within that much of midnight could fall on the other day.
std::chrono::year_month_day JuneSolsticeDay(std::chrono::year year, int utcOffsetHours);

} // namespace qv::calendar
