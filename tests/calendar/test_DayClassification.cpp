/*
 * Checks the kind and working flag that a date gets from its weekday alone, and which calendar
 * initials turn on the season rule. In a season calendar Monday to Friday become non-working but
 * keep kind H, while weekends stay the same. The overloads for a date and for a weekday must
 * agree.
 */
#include "calendar/DayClassification.h"

#include <gtest/gtest.h>

using namespace std::chrono;
using qv::calendar::DayClass;

TEST(DefaultDayClass, WeekdayTableWithTheSeasonRule) {
    struct Row {
        const char* name;
        unsigned day; // of March 2024: the 3rd is a Sunday
        bool season;
        DayClass expected;
    } rows[] = {
        {"Sunday", 3, false, {'D', 'N'}},         {"Monday", 4, false, {'H', 'S'}},
        {"Friday", 8, false, {'H', 'S'}},         {"Saturday", 9, false, {'H', 'N'}},
        {"season Sunday", 3, true, {'D', 'N'}},   {"season Wednesday", 6, true, {'H', 'N'}},
        {"season Saturday", 9, true, {'H', 'N'}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const sys_days date = 2024y / March / day(r.day);
        EXPECT_EQ(qv::calendar::DefaultDayClass(date, r.season), r.expected);
        EXPECT_EQ(qv::calendar::DefaultDayClass(weekday(date), r.season), r.expected);
    }
    // Both ways of naming Sunday are Sunday.
    EXPECT_EQ(qv::calendar::DefaultDayClass(weekday(7), false), (DayClass{'D', 'N'}));
}

TEST(DefaultDayClass, OnlyBpIsASeasonCalendar) {
    EXPECT_TRUE(qv::calendar::IsSeasonCalendar("BP"));
    EXPECT_FALSE(qv::calendar::IsSeasonCalendar("BI"));
    EXPECT_FALSE(qv::calendar::IsSeasonCalendar("bp"));
    EXPECT_FALSE(qv::calendar::IsSeasonCalendar(""));
}
