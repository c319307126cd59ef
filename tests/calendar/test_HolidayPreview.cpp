// How a year's holidays meet what a calendar type already holds: the status of each row, and the
// days "Generar año" fills.
#include "calendar/HolidayPreview.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;
using qv::calendar::DayClass;
using qv::calendar::GeneratedMark;
using qv::calendar::Holiday;
using qv::calendar::PreviewStatus;

const sys_days kMayDay = 2025y / May / 1; // a Thursday
// Day type and working flag. On an ordinary calendar kH is the default of a weekday and kHN that
// of a Saturday; on a season calendar kHN is the weekday default too.
const DayClass kF{'F', 'N'}, kFS{'F', 'S'}, kH{'H', 'S'}, kHN{'H', 'N'};

// The day is not a working one, so the engine's proposal for it is F/N, which is kF.
Holiday MayDay(bool review = false) {
    return {2025y / May / 1, {"Día del Trabajo"}, {"xx-trabajo"}, false, review};
}

// The mark of a day a holiday rule wrote. It keeps the values written at that time, and a stored
// day that differs from them has been changed by hand since.
GeneratedMark ByRule(DayClass written) {
    return {{"xx-trabajo"}, written};
}
// A mark without rule ids stands for a weekday default written by the year fill, not for a
// holiday.
GeneratedMark ByFill(DayClass written) {
    return {{}, written};
}

// With a mark, the stored day is first compared with what was written: different is Manual,
// otherwise SinCambio or Cambia depending on the proposal. Without a mark, a weekday default
// counts as Nuevo and other values are Manual, even an F/N equal to the proposal. Review turns
// Nuevo and Cambia into SujetoADecreto and leaves SinCambio and Manual alone.
TEST(PreviewYear, StatusOfADayTheRulesProduce) {
    struct Row {
        const char* name;
        bool review;
        std::optional<DayClass> stored;
        std::optional<GeneratedMark> mark;
        PreviewStatus expected;
    } cases[] = {
        {"nothing stored", false, std::nullopt, std::nullopt, PreviewStatus::Nuevo},
        {"stored as generated", false, kF, ByRule(kF), PreviewStatus::SinCambio},
        {"a filled weekday default", false, kH, ByFill(kH), PreviewStatus::Cambia},
        {"an earlier generation of other values", false, kFS, ByRule(kFS), PreviewStatus::Cambia},
        {"an untouched month's weekday default counts as not stored", false, kH, std::nullopt,
         PreviewStatus::Nuevo},
        {"a day off set by hand with no generation", false, kHN, std::nullopt,
         PreviewStatus::Manual},
        {"stored as a holiday by hand", false, kF, std::nullopt, PreviewStatus::Manual},
        {"changed by hand after its generation", false, kHN, ByRule(kF), PreviewStatus::Manual},
        {"a filled day changed by hand", false, kHN, ByFill(kH), PreviewStatus::Manual},
        {"for review, nothing stored", true, std::nullopt, std::nullopt,
         PreviewStatus::SujetoADecreto},
        {"for review, over a filled day", true, kH, ByFill(kH), PreviewStatus::SujetoADecreto},
        {"for review, already as generated", true, kF, ByRule(kF), PreviewStatus::SinCambio},
        {"for review, over an untouched weekday default", true, kH, std::nullopt,
         PreviewStatus::SujetoADecreto},
        {"for review, set by hand", true, kHN, std::nullopt, PreviewStatus::Manual},
    };
    for (const Row& r : cases) {
        SCOPED_TRACE(r.name);
        std::map<sys_days, DayClass> stored;
        std::map<sys_days, GeneratedMark> marks;
        // No value means no entry in the map, which is a different case from an entry holding the
        // weekday default.
        if (r.stored) {
            stored[kMayDay] = *r.stored;
        }
        if (r.mark) {
            marks[kMayDay] = *r.mark;
        }
        // The final false means no season calendar, so this Thursday defaults to H/S.
        const auto rows =
            qv::calendar::PreviewYear({MayDay(r.review)}, 2025y, stored, marks, false);
        ASSERT_EQ(rows.size(), 1u);
        // The texts are compared so that a failure shows the status by name.
        EXPECT_EQ(qv::calendar::StatusText(rows[0].status), qv::calendar::StatusText(r.expected));
        EXPECT_EQ(rows[0].proposed, kF);
        // The stored value is reported as it is, even where the status treats it as not stored.
        EXPECT_EQ(rows[0].stored, r.stored);
        EXPECT_EQ(rows[0].names, std::vector<std::string>{"Día del Trabajo"});
    }
}

// No holiday is passed here, so a row can come only from a mark with rule ids on a day that is
// still stored. The proposal is then the weekday default.
TEST(PreviewYear, DaysAnEarlierGenerationWroteThatTheRulesNoLongerProduce) {
    struct Row {
        const char* name;
        std::optional<DayClass> stored;
        GeneratedMark mark;
        bool season;
        std::optional<PreviewStatus> expected; // none: no row
        DayClass proposed;
    } cases[] = {
        {"still as generated: back to the weekday default", kF, ByRule(kF), false,
         PreviewStatus::Cambia, kH},
        {"on a season calendar the default is not a working day", kF, ByRule(kF), true,
         PreviewStatus::Cambia, kHN},
        {"changed by hand since", kFS, ByRule(kF), false, PreviewStatus::Manual, kH},
        {"already back to its default", kH, ByRule(kH), false, PreviewStatus::SinCambio, kH},
        {"a filled day is no holiday to take back", kH, ByFill(kH), false, std::nullopt, kH},
        {"deleted since", std::nullopt, ByRule(kF), false, std::nullopt, kH},
    };
    for (const Row& r : cases) {
        SCOPED_TRACE(r.name);
        std::map<sys_days, DayClass> stored;
        if (r.stored) {
            stored[kMayDay] = *r.stored;
        }
        const auto rows =
            qv::calendar::PreviewYear({}, 2025y, stored, {{kMayDay, r.mark}}, r.season);
        if (!r.expected) {
            EXPECT_TRUE(rows.empty());
            // An expected absence ends the row here, since the checks below would index an empty
            // vector.
            continue;
        }
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(qv::calendar::StatusText(rows[0].status), qv::calendar::StatusText(*r.expected));
        EXPECT_EQ(rows[0].proposed, r.proposed);
        EXPECT_TRUE(rows[0].names.empty());
    }
    // A mark of another year belongs to that year's preview.
    EXPECT_TRUE(
        qv::calendar::PreviewYear({}, 2026y, {{kMayDay, kF}}, {{kMayDay, ByRule(kF)}}, false)
            .empty());
}

TEST(PreviewYear, RowsAreSortedByDate) {
    // January's row comes from a mark whose rule no longer gives the day, May's from a holiday.
    // The two sources must end up in one date order.
    const sys_days january = 2025y / January / 6;
    const auto rows = qv::calendar::PreviewYear({MayDay()}, 2025y, {{january, kF}},
                                                {{january, {{"xx-reyes"}, kF}}}, false);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].date, january);
    EXPECT_EQ(rows[1].date, kMayDay);
}

// Stored days and days that have a preview row are both left out: 365 less 1 January and 1 May
// makes 363.
TEST(FillYear, EveryDayWithoutARowGetsItsWeekdayDefault) {
    const auto days = qv::calendar::FillYear(2025y, {{2025y / January / 1, kF}}, {kMayDay}, false);
    ASSERT_EQ(days.size(), 363u);
    // With 1 January skipped, index 0 is the 2nd, so index 2 is Saturday the 4th and index 3
    // Sunday the 5th.
    EXPECT_EQ(days.front().first, sys_days(2025y / January / 2));
    EXPECT_EQ(days.front().second, kH);              // Thursday
    EXPECT_EQ(days[3].second, (DayClass{'D', 'N'})); // Sunday 5 January
    EXPECT_EQ(days[2].second, kHN);                  // Saturday 4 January
    EXPECT_EQ(days.back().first, sys_days(2025y / December / 31));
    // Nothing is excluded here, so the count also checks that 29 February 2024 is filled.
    EXPECT_EQ(qv::calendar::FillYear(2024y, {}, {}, true).size(), 366u);
    EXPECT_EQ(qv::calendar::FillYear(2024y, {}, {}, true).front().second, kHN); // season Monday
}

} // namespace
