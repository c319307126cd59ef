/*
 * Checks the computed Easter Sunday against known dates, then tests the properties that must hold
 * for every year of a long range. The table catches a wrong Sunday, which the second test alone
 * would let through.
 */
#include "calendar/Easter.h"

#include <gtest/gtest.h>

using namespace std::chrono;

TEST(EasterSunday, KnownYearsAndTheExtremesOfItsRange) {
    struct Row {
        int year;
        year_month_day expected;
    } rows[] = {
        {1818, 1818y / March / 22}, // earliest possible
        {2285, 2285y / March / 22}, // earliest possible
        {1943, 1943y / April / 25}, // latest possible
        {2038, 2038y / April / 25}, // latest possible
        {2024, 2024y / March / 31}, {2025, 2025y / April / 20}, {2026, 2026y / April / 5},
        {2027, 2027y / March / 28}, {2028, 2028y / April / 16}, {2029, 2029y / April / 1},
        {2030, 2030y / April / 21},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.year);
        EXPECT_EQ(qv::calendar::EasterSunday(year(r.year)), r.expected);
    }
}

TEST(EasterSunday, AlwaysASundayBetween22MarchAnd25April) {
    // 1583 is the first full Gregorian year. ASSERT stops at the first bad year, and ok() comes
    // before the conversion to sys_days, which needs a valid date.
    for (int y = 1583; y <= 4099; ++y) {
        const year_month_day easter = qv::calendar::EasterSunday(year(y));
        ASSERT_TRUE(easter.ok()) << y;
        ASSERT_EQ(weekday(sys_days(easter)), Sunday) << y;
        ASSERT_GE(easter, year(y) / March / 22) << y;
        ASSERT_LE(easter, year(y) / April / 25) << y;
    }
}
