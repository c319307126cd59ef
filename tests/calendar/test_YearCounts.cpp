#include "calendar/YearCounts.h"

#include <gtest/gtest.h>
#include <vector>

using namespace std::chrono;
using qv::calendar::DayKind;
using qv::calendar::KindCounts;
using qv::calendar::KnownDay;

namespace {

// January 2024 starts on a Monday: 4 Sundays, 4 Saturdays, 23 weekdays; the year has 52 of
// each weekend day and 262 weekdays.
const std::vector<KnownDay> kStoredJanuary = {
    {2024y / January / 1, {'F', 'N'}},   // a holiday Monday
    {2024y / January / 2, {'H', 'S'}},   // stored as its default: counted as stored all the same
    {2024y / January / 7, {'H', 'S'}},   // a working Sunday
    {2024y / January / 10, {'X', 'S'}},  // a kind the editor never writes
    {2023y / December / 31, {'F', 'N'}}, // outside the year: ignored
};

KindCounts Counts(int h, int d, int f, int other, int lab, int stored, int days) {
    return {h, d, f, other, lab, stored, days};
}

} // namespace

TEST(ClassifyYear, CountsPerMonthAndYear) {
    struct Row {
        const char* name;
        bool season;
        std::vector<KnownDay> known;
        KindCounts january;
        KindCounts year;
    } rows[] = {
        {"only defaults",
         false,
         {},
         Counts(27, 4, 0, 0, 23, 0, 31),
         Counts(314, 52, 0, 0, 262, 0, 366)},
        {"season defaults have no working day",
         true,
         {},
         Counts(27, 4, 0, 0, 0, 0, 31),
         Counts(314, 52, 0, 0, 0, 0, 366)},
        {"stored days over the defaults", false, kStoredJanuary, Counts(26, 3, 1, 1, 23, 4, 31),
         Counts(313, 51, 1, 1, 262, 4, 366)},
        {"stored days on a season calendar", true, kStoredJanuary, Counts(26, 3, 1, 1, 3, 4, 31),
         Counts(313, 51, 1, 1, 3, 4, 366)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto year = qv::calendar::ClassifyYear(2024, r.season, r.known);
        EXPECT_EQ(year.perMonth[0], r.january);
        EXPECT_EQ(year.total, r.year);
        // The months the stored days do not touch are the defaults of every row.
        EXPECT_EQ(year.perMonth[1].days, 29);
        EXPECT_EQ(year.perMonth[1].stored, 0);
    }
}

TEST(ClassifyYear, EachDayTellsStoredFromDefaultAndKeepsAnUnknownKind) {
    const auto year = qv::calendar::ClassifyYear(2024, false, kStoredJanuary);
    const auto& unknown = year.Day(1, 10);
    EXPECT_TRUE(unknown.stored);
    EXPECT_EQ(unknown.kind, DayKind::Other);
    EXPECT_EQ(unknown.cls.tipoDia, 'X');
    const auto& sunday = year.Day(1, 7);
    EXPECT_EQ(sunday.kind, DayKind::Habil);
    EXPECT_TRUE(sunday.stored);
    const auto& byDefault = year.Day(1, 14);
    EXPECT_FALSE(byDefault.stored);
    EXPECT_EQ(byDefault.kind, DayKind::Dominical);
    EXPECT_EQ(year.Day(2, 29).day, sys_days{2024y / February / 29});
    EXPECT_THROW(year.Day(2, 30), std::out_of_range);
    EXPECT_EQ(qv::calendar::ClassifyYear(2023, false, {}).total.days, 365);
}

TEST(ClassifyYear, KnownDaysWithTheirDefaultsAreNotStored) {
    // A reader that already filled in the defaults (the working-day service) hands over every
    // day; its defaults stay defaults.
    const std::vector<KnownDay> known = {{2024y / March / 3, {'D', 'N'}, false},
                                         {2024y / March / 4, {'F', 'N'}, true}};
    const auto year = qv::calendar::ClassifyYear(2024, false, known);
    EXPECT_FALSE(year.Day(3, 3).stored);
    EXPECT_EQ(year.perMonth[2].stored, 1);
    EXPECT_EQ(year.perMonth[2].festivos, 1);
}

TEST(CountCaptions, SeasonCalendarsNameTheirSeasons) {
    EXPECT_EQ(qv::calendar::CaptionsFor(false).habiles, "Hábiles");
    EXPECT_EQ(qv::calendar::CaptionsFor(false).dominicales, "Dominicales");
    EXPECT_EQ(qv::calendar::CaptionsFor(true).habiles, "Temporada Baja");
    EXPECT_EQ(qv::calendar::CaptionsFor(true).dominicales, "Temporada Alta");
    EXPECT_EQ(qv::calendar::CaptionsFor(true).festivos, "Festivos");
}
