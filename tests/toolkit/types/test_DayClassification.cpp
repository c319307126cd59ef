/*
 * Checks the pair of letters given to a day from its weekday and a season flag, and which calendar
 * code sets that flag's rule.
 */
#include "DayClassification.h"

#include <gtest/gtest.h>

using qv::DayClass;
using qv::TDateTime;

TEST(DefaultDayClass, WeekdayTableWithTheSeasonRule) {
    struct Row {
        const char* name;
        int day; // of March 2024: the 3rd is a Sunday
        bool season;
        DayClass expected;
    } rows[] = {
        {"Sunday", 3, false, {'D', 'N'}},        {"Monday", 4, false, {'H', 'S'}},
        {"Friday", 8, false, {'H', 'S'}},        {"Saturday", 9, false, {'H', 'N'}},
        {"season Sunday", 3, true, {'D', 'N'}},  {"season Wednesday", 6, true, {'H', 'N'}},
        {"season Saturday", 9, true, {'H', 'N'}},
    };
    // The season changes working days only: Monday the 4th gives H and S without it, Wednesday the
    // 6th H and N with it, while Saturday and Sunday keep their pair.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(qv::DefaultDayClass(TDateTime::EncodeDate(2024, 3, r.day), r.season), r.expected);
    }
    // The time of day does not move the weekday.
    EXPECT_EQ(qv::DefaultDayClass(TDateTime::EncodeDateTime(2024, 3, 3, 23, 59, 59), false),
              (DayClass{'D', 'N'}));
}

TEST(DefaultDayClass, OnlyBpIsASeasonCalendar) {
    EXPECT_TRUE(qv::IsSeasonCalendar("BP"));
    EXPECT_FALSE(qv::IsSeasonCalendar("BI"));
    // The match is exact, so small letters do not count.
    EXPECT_FALSE(qv::IsSeasonCalendar("bp"));
    EXPECT_FALSE(qv::IsSeasonCalendar(""));
}
