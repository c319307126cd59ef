/*
 * Checks a date held as one double: the whole part counts days from 30 December 1899 and the
 * fraction is the time of day. Below zero the sign belongs to the day alone, so -1.25 is day -1 at
 * 06:00, and code that floors or simply adds goes wrong there. The tests encode and decode the
 * same values, then cover day arithmetic, ISO text, weekdays and rounding, returning to negative
 * values where the rule matters.
 */
#include "toolkit/types/QvException.h"
#include "toolkit/types/TDateTime.h"

#include <gtest/gtest.h>

using qv::TDateTime;

TEST(TDateTime, EncodesTheSuiteEpochAndKnownDays) {
    struct Row {
        const char* name;
        int y, m, d;
        double value;
    } rows[] = {
        {"epoch 30 Dec 1899 is 0", 1899, 12, 30, 0},
        {"31 Dec 1899 is 1", 1899, 12, 31, 1},
        {"29 Dec 1899 is -1", 1899, 12, 29, -1},
        {"1 Jan 1900 is 2", 1900, 1, 1, 2},
        {"29 Feb 2024", 2024, 2, 29, 45351},
        {"first day of year 1", 1, 1, 1, -693593},
        {"last day of year 9999", 9999, 12, 31, 2958465},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const TDateTime t = TDateTime::EncodeDate(r.y, r.m, r.d);
        // Exact comparison is fair here, since whole numbers of this size have no rounding in a
        // double.
        EXPECT_EQ(t.Value(), r.value);
        const auto parts = t.DecodeDate();
        EXPECT_EQ(parts.year, r.y);
        EXPECT_EQ(parts.month, r.m);
        EXPECT_EQ(parts.day, r.d);
    }
}

TEST(TDateTime, RefusesDatesThatCannotBeEncoded) {
    struct Row {
        const char* name;
        int y, m, d;
    } rows[] = {
        {"29 Feb of a common year", 2023, 2, 29},
        {"29 Feb 2100", 2100, 2, 29},
        {"day 0", 2024, 1, 0},
        {"month 13", 2024, 13, 1},
        {"year 0", 0, 1, 1},
        {"year 10000", 10000, 1, 1},
        {"31 April", 2024, 4, 31},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Bad parts must throw, not roll over into the next month. 2100 divides by 100 but not by
        // 400, so it has no 29 February; years run from 1 to 9999.
        EXPECT_THROW(TDateTime::EncodeDate(r.y, r.m, r.d), qv::EConvertError);
    }
}

TEST(TDateTime, TimeOfDayIsTheFractionAlsoBeforeTheEpoch) {
    const TDateTime after = TDateTime::EncodeDateTime(2024, 3, 1, 10, 30, 0);
    // 10:30 is 10.5 / 24 = 0.4375.
    EXPECT_DOUBLE_EQ(after.Value(), TDateTime::EncodeDate(2024, 3, 1).Value() + 0.4375);
    EXPECT_EQ(after.DatePart(), TDateTime::EncodeDate(2024, 3, 1));
    const auto t = after.DecodeTime();
    EXPECT_EQ(t.hour, 10);
    EXPECT_EQ(t.minute, 30);

    // -1.25 is 29 December 1899 at 06:00: the fraction still counts forward from midnight.
    const TDateTime before = TDateTime::EncodeDateTime(1899, 12, 29, 6, 0, 0);
    EXPECT_DOUBLE_EQ(before.Value(), -1.25);
    EXPECT_EQ(before.DecodeDate().day, 29);
    EXPECT_EQ(before.DecodeTime().hour, 6);
    // The date part drops the fraction toward zero: -1.25 gives -1, where rounding down would give
    // -2, the day before.
    EXPECT_EQ(before.DatePart().Value(), -1);
}

// Whole days move the day and keep the time of day, also when the sum crosses day 0, where
// the fraction of a negative value counts forward from midnight.
TEST(TDateTime, AddDaysKeepsTheTimeOfDayOnBothSidesOfDayZero) {
    struct Row {
        const char* name;
        TDateTime from;
        std::int64_t days;
        const char* expected;
    } rows[] = {
        {"29 Dec 1899 10:30 + 2 -> 31 Dec 10:30",
         TDateTime::EncodeDateTime(1899, 12, 29, 10, 30, 0), 2, "1899-12-31T10:30:00"},
        {"27 Dec 1899 10:30 + 7 -> 3 Jan 1900 10:30",
         TDateTime::EncodeDateTime(1899, 12, 27, 10, 30, 0), 7, "1900-01-03T10:30:00"},
        {"31 Dec 1899 10:30 - 2 -> 29 Dec 10:30",
         TDateTime::EncodeDateTime(1899, 12, 31, 10, 30, 0), -2, "1899-12-29T10:30:00"},
        {"day 0 written as -0.4375 (10:30) + 1 -> 31 Dec 10:30", TDateTime(-0.4375), 1,
         "1899-12-31T10:30:00"},
        {"day 0 at 10:30 - 1 -> 29 Dec 10:30", TDateTime(0.4375), -1, "1899-12-29T10:30:00"},
        {"29 Dec 1899 06:00 + 1 -> day 0 at 06:00", TDateTime(-1.25), 1, "1899-12-30T06:00:00"},
        {"2 Mar 2024 18:00 - 1 -> 1 Mar 18:00", TDateTime::EncodeDateTime(2024, 3, 2, 18, 0, 0), -1,
         "2024-03-01T18:00:00"},
        {"midnight stays midnight across day 0", TDateTime::EncodeDate(1899, 12, 28), 3,
         "1899-12-31"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // 27 December at 10:30 is -3.4375. Adding 7 directly gives 3.5625, 2 January at 13:30;
        // moving the day from -3 to 4 and putting the fraction back gives 4.4375, 3 January at
        // 10:30.
        EXPECT_EQ(r.from.AddDays(r.days).ToIso().toStdString(), r.expected);
    }
    // The same rule on the raw numbers: day -1 plus 2 is day 1, so the result is 1.4375 and not
    // the plain sum 0.5625.
    EXPECT_DOUBLE_EQ(TDateTime(-1.4375).AddDays(2).Value(), 1.4375);
    EXPECT_DOUBLE_EQ(TDateTime(1.4375).AddDays(-2).Value(), -1.4375);
}

TEST(TDateTime, IsoTextRoundTripsAndRejectsAnythingElse) {
    // At midnight the text is the date alone; any other time adds the T part with seconds.
    EXPECT_EQ(TDateTime::EncodeDate(2024, 2, 29).ToIso(), "2024-02-29");
    EXPECT_EQ(TDateTime::EncodeDateTime(2024, 2, 29, 23, 59, 59).ToIso(), "2024-02-29T23:59:59");
    EXPECT_EQ(TDateTime::ParseIso(u"0001-01-01"), TDateTime::EncodeDate(1, 1, 1));
    EXPECT_EQ(TDateTime::ParseIso(u"2024-03-01T10:30:00"),
              TDateTime::EncodeDateTime(2024, 3, 1, 10, 30, 0));

    // Each text misses the form by one thing, such as a one-digit month, a space for the T, hour
    // 24, no seconds or a zone letter. FromIso answers with an empty optional, while ParseIso
    // throws.
    for (const char16_t* bad :
         {u"", u"2024-2-29", u"2023-02-29", u"2024-02-29 10:00:00", u"2024-02-29T24:00:00",
          u"2024-02-29T10:00", u"abcd-ef-gh", u"2024-02-29T10:00:00Z"}) {
        SCOPED_TRACE(QString::fromUtf16(bad).toStdString());
        EXPECT_FALSE(TDateTime::FromIso(QStringView(bad)).has_value());
    }
    EXPECT_THROW(TDateTime::ParseIso(u"31/12/2024"), qv::EConvertError);
}

TEST(TDateTime, DayOfWeekStartsOnSunday) {
    EXPECT_EQ(TDateTime::EncodeDate(2024, 3, 3).DayOfWeek(), 1); // Sunday
    EXPECT_EQ(TDateTime::EncodeDate(2024, 3, 4).DayOfWeek(), 2); // Monday
    EXPECT_EQ(TDateTime::EncodeDate(2024, 3, 9).DayOfWeek(), 7); // Saturday
    // The day is -1, a Friday; rounding -1.25 down to -2 would answer Thursday, 5.
    EXPECT_EQ(TDateTime(-1.25).DayOfWeek(), 6);                  // 29 Dec 1899, a Friday
}

TEST(TDateTime, MillisecondRoundingCarriesIntoTheNextDay) {
    // The value lies less than a microsecond before midnight, so rounding to milliseconds reaches
    // 24:00. Date and time must both carry, giving 1 January 2025 at hour 0, not 31 December at
    // hour 0.
    const TDateTime almost(TDateTime::EncodeDate(2024, 12, 31).Value() + 0.99999999999);
    EXPECT_EQ(almost.DecodeDate().year, 2025);
    EXPECT_EQ(almost.DecodeTime().hour, 0);
}
