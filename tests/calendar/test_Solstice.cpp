#include "calendar/Solstice.h"

#include <gtest/gtest.h>

using namespace std::chrono;

// Published instants of the June solstice (UTC): 2024-06-20 20:51, 2025-06-21 02:42,
// 2026-06-21 08:24, 2027-06-21 14:11, 2028-06-20 20:02. Clocks either side of midnight there
// show the day each falls on, and the margins of 2024 (+4) and 2025 (-3) are under an hour.
TEST(JuneSolsticeDay, TheDayOnEachClock) {
    struct Row {
        int year;
        int utcOffsetHours;
        year_month_day expected;
    } rows[] = {
        {2024, 0, 2024y / June / 20},  {2024, 3, 2024y / June / 20},  {2024, 4, 2024y / June / 21},
        {2025, 0, 2025y / June / 21},  {2025, -2, 2025y / June / 21}, {2025, -3, 2025y / June / 20},
        {2025, -4, 2025y / June / 20}, {2026, -4, 2026y / June / 21}, {2026, -9, 2026y / June / 20},
        {2027, -4, 2027y / June / 21}, {2027, 10, 2027y / June / 22}, {2028, -4, 2028y / June / 20},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.year) + " UTC" + std::to_string(r.utcOffsetHours));
        EXPECT_EQ(qv::calendar::JuneSolsticeDay(year(r.year), r.utcOffsetHours), r.expected);
    }
}
