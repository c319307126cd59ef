// The rule vocabulary evaluated for one year: each row is a few rules as they are written in a
// rule file, a year and a region, and the days they must give.
#include "calendar/HolidayData.h"
#include "calendar/HolidayEngine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// One line per day: date, working-day flag, the names joined by " + ", and "?" when a user
// must confirm it.
std::vector<std::string> Render(const std::vector<qv::calendar::Holiday>& days) {
    std::vector<std::string> lines;
    for (const qv::calendar::Holiday& day : days) {
        // The text needs ten characters and a terminator for a four-digit year, and snprintf cuts
        // off anything longer instead of writing past the buffer.
        char date[16];
        // The chrono types cannot go through a variadic call, so each part is converted explicitly
        // to the integer type its format specifier expects. Zero padding keeps the lines
        // comparable character by character with the expected strings.
        std::snprintf(date, sizeof date, "%04d-%02u-%02u", static_cast<int>(day.date.year()),
                      static_cast<unsigned>(day.date.month()),
                      static_cast<unsigned>(day.date.day()));
        // Starting from a std::string makes every + a concatenation, so the flag from IndLabo is
        // appended as a letter.
        std::string line = std::string(date) + " " + day.IndLabo() + " ";
        for (std::size_t i = 0; i < day.names.size(); ++i) {
            // The separator goes before each name but the first, so a single name comes out bare
            // and a merged day reads "A + B".
            line += (i ? " + " : "") + day.names[i];
        }
        lines.push_back(line + (day.review ? " ?" : ""));
    }
    return lines;
}

// Rules without an id or a name get "r1", "r2"... and "Fiesta".
std::vector<qv::calendar::HolidayRule> Rules(const std::vector<json>& bodies) {
    // nlohmann::json turns a braced list of pairs that each start with a string into an object, so
    // "regions" maps codes to names. "rules" needs the explicit json::array() so that it starts as
    // an empty list which push_back can extend.
    json file = {{"country", "XX"},
                 {"name", "Pruebas"},
                 {"source", "Ley de pruebas"},
                 {"regions", {{"AN", "Andalucía"}, {"CT", "Cataluña"}}},
                 {"rules", json::array()}};
    // The rules keep the order of the bodies, and the merge tests depend on it because names and
    // ids are expected in rule order.
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        json rule = bodies[i];
        std::string id = "r";
        id += std::to_string(i + 1);
        // emplace leaves an existing key alone, so a body that brings its own id or name keeps it.
        // The number comes from the position: the second body without an id is "r2" even when the
        // first one has an id of its own.
        rule.emplace("id", id);
        rule.emplace("name", "Fiesta");
        file["rules"].push_back(rule);
    }
    // The object is written out as text and parsed again, so every row exercises ParseCountryRules
    // on real JSON as well as the evaluation of the year.
    return qv::calendar::ParseCountryRules(file.dump(), "xx.json").rules;
}

// An empty expected list means that the rules must give no day at all in that year. The region
// comes last because it has a default: a row that leaves it out asks for the national days.
struct Case {
    const char* name;
    std::vector<json> rules;
    int year;
    std::vector<std::string> expected;
    const char* region = "";
};

// The whole list is compared, so an extra day fails a row just as a missing one does. The order
// counts too: days come out by date, whatever the order of the rules. EXPECT lets the remaining
// rows run after a failure, and the trace says which row failed.
void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Render(qv::calendar::HolidaysOfYear(Rules(c.rules), std::chrono::year(c.year),
                                                      c.region)),
                  c.expected);
    }
}

// Easter 2025 is 20 April, so the offsets -48, -2 and +68 land on 3 March, 18 April and 27 June. A
// negative n counts from the end of the month: the Mondays of May 2025 are 5, 12, 19 and 26, and
// -1 picks the 26th. An anchor that does not exist gives no day instead of sliding into the next
// month: February 2025 has Mondays only on 3, 10, 17 and 24, so the fifth is missing.
TEST(HolidaysOfYear, AnchorKinds) {
    Check({
        {"fixed date on a Sunday stays", {{{"fixed", "07-20"}}}, 2025, {"2025-07-20 N Fiesta"}},
        {"29 February in a leap year", {{{"fixed", "02-29"}}}, 2024, {"2024-02-29 N Fiesta"}},
        {"29 February in another year: none", {{{"fixed", "02-29"}}}, 2025, {}},
        {"first Monday of February",
         {{{"nth", {{"month", 2}, {"weekday", "mon"}, {"n", 1}}}}},
         2025,
         {"2025-02-03 N Fiesta"}},
        {"third Monday of November",
         {{{"nth", {{"month", 11}, {"weekday", "mon"}, {"n", 3}}}}},
         2025,
         {"2025-11-17 N Fiesta"}},
        {"last Monday of May",
         {{{"nth", {{"month", 5}, {"weekday", "mon"}, {"n", -1}}}}},
         2025,
         {"2025-05-26 N Fiesta"}},
        {"fifth Monday of March 2025 exists",
         {{{"nth", {{"month", 3}, {"weekday", "mon"}, {"n", 5}}}}},
         2025,
         {"2025-03-31 N Fiesta"}},
        {"fifth Monday of February: none",
         {{{"nth", {{"month", 2}, {"weekday", "mon"}, {"n", 5}}}}},
         2025,
         {}},
        {"Easter -48, -2 and +68",
         {{{"easter", -48}}, {{"easter", -2}}, {{"easter", 68}}},
         2025,
         {"2025-03-03 N Fiesta", "2025-04-18 N Fiesta", "2025-06-27 N Fiesta"}},
        {"Easter at its earliest (2285-03-22): Carnival Monday on 2 February",
         {{{"easter", -48}}},
         2285,
         {"2285-02-02 N Fiesta"}},
        {"Easter at its latest (2038-04-25): Sagrado Corazón in July",
         {{{"easter", 68}}},
         2038,
         {"2038-07-02 N Fiesta"}},
        {"explicit dates keep only the year's",
         {{{"dates", {"2024-06-20", "2025-06-20", "2026-06-21"}}}},
         2025,
         {"2025-06-20 N Fiesta"}},
    });
}

// A shift is a number of days chosen by the weekday of the anchor date: 20 November 2025 is a
// Thursday, and ar-move adds 4 to reach Monday the 24th. An object may start from a preset and
// replace single weekdays, or list its own; a weekday without an entry stays put. Zero and null
// differ: zero keeps the holiday on its date, while null drops it for that year.
TEST(HolidaysOfYear, ShiftPresetsMapsAndNull) {
    Check({
        {"next Monday from a Wednesday",
         {{{"fixed", "03-19"}, {"shift", "next-monday"}}},
         2025,
         {"2025-03-24 N Fiesta"}},
        {"next Monday leaves a Monday alone",
         {{{"fixed", "01-06"}, {"shift", "next-monday"}}},
         2025,
         {"2025-01-06 N Fiesta"}},
        {"AR move: Thursday +4, Tuesday -1, Saturday stays",
         {{{"fixed", "11-20"}, {"shift", "ar-move"}},
          {{"fixed", "06-17"}, {"shift", "ar-move"}},
          {{"fixed", "04-19"}, {"shift", "ar-move"}}},
         2025,
         {"2025-04-19 N Fiesta", "2025-06-16 N Fiesta", "2025-11-24 N Fiesta"}},
        {"nearest Monday: Thursday -3",
         {{{"fixed", "05-01"}, {"shift", "nearest-monday"}}},
         2025,
         {"2025-04-28 N Fiesta"}},
        {"GT Monday: Sunday +1",
         {{{"fixed", "06-29"}, {"shift", "gt-monday"}}},
         2025,
         {"2025-06-30 N Fiesta"}},
        {"EC move: Wednesday +2, Saturday -1",
         {{{"fixed", "10-08"}, {"shift", "ec-move"}}, {{"fixed", "05-24"}, {"shift", "ec-move"}}},
         2025,
         {"2025-05-23 N Fiesta", "2025-10-10 N Fiesta"}},
        {"weekend to Fri/Mon: Sunday +1",
         {{{"fixed", "08-10"}, {"shift", "weekend-fri-mon"}}},
         2025,
         {"2025-08-11 N Fiesta"}},
        {"Sunday to Monday in move mode",
         {{{"fixed", "11-09"}, {"shift", "sunday-monday"}}},
         2025,
         {"2025-11-10 N Fiesta"}},
        {"a preset with a weekday taken out: Friday stays",
         {{{"fixed", "06-17"}, {"shift", {{"preset", "ar-move"}, {"fri", 0}}}}},
         2022,
         {"2022-06-17 N Fiesta"}},
        {"a preset with a weekday added: Sunday +1",
         {{{"fixed", "05-01"}, {"shift", {{"preset", "ar-move"}, {"sun", 1}}}}},
         2022,
         {"2022-05-02 N Fiesta"}},
        {"a map of its own: Tuesday -4",
         {{{"fixed", "10-31"}, {"shift", {{"tue", -4}, {"wed", 2}}}}},
         2023,
         {"2023-10-27 N Fiesta"}},
        {"null: no holiday in a year it falls on a Wednesday",
         {{{"fixed", "09-17"}, {"shift", {{"wed", nullptr}}}}},
         2025,
         {}},
        {"null does not touch the other weekdays",
         {{{"fixed", "09-17"}, {"shift", {{"wed", nullptr}}}}},
         2024,
         {"2024-09-17 N Fiesta"}},
    });
}

TEST(HolidaysOfYear, AddModeValidityOverrideWorkingAndRegion) {
    // 9 November is a Sunday in 2025 and a Monday in 2026, so the first year gives two days and
    // the second only one. The added day carries the rule's name with " (puente)" after it.
    const json bridge = {{"fixed", "11-09"}, {"shift", "sunday-monday"}, {"mode", "add"}};
    // The cycle is counted from "first", which gives 2024 and 2030. 2018 is also a multiple of six
    // years away, so its row proves that "first" is a lower bound as well.
    const json everySix = {{"fixed", "10-01"}, {"first", 2024}, {"every", 6}};
    // An override replaces the result of the shift for its year alone. 12 October 2025 is a
    // Sunday, which ar-move would leave in place, but the override puts it on the 10th. In 2027 no
    // override applies, and the Tuesday moves back to Monday the 11th.
    const json moved = {{"fixed", "10-12"},
                        {"shift", "ar-move"},
                        {"overrides",
                         {{{"year", 2025}, {"date", "2025-10-10"}, {"review", true}},
                          {{"year", 2026}, {"date", nullptr}}}}};
    // An empty region takes only the rules without "regions", while a region's code adds its own
    // rules to the national ones. The "AN" row lists the regional rule first and still expects 1
    // January ahead of 28 February.
    Check({
        {"add mode keeps the Sunday and adds the Monday",
         {bridge},
         2025,
         {"2025-11-09 N Fiesta", "2025-11-10 N Fiesta (puente)"}},
        {"add mode adds nothing when the day stays", {bridge}, 2026, {"2026-11-09 N Fiesta"}},
        {"first year: none before", {{{"fixed", "07-09"}, {"first", 2026}}}, 2025, {}},
        {"first year: from then on",
         {{{"fixed", "07-09"}, {"first", 2026}}},
         2026,
         {"2026-07-09 N Fiesta"}},
        {"last year: none after", {{{"fixed", "07-09"}, {"last", 2024}}}, 2025, {}},
        {"every six years: the first", {everySix}, 2024, {"2024-10-01 N Fiesta"}},
        {"every six years: six later", {everySix}, 2030, {"2030-10-01 N Fiesta"}},
        {"every six years: in between", {everySix}, 2029, {}},
        {"every six years: not before the first", {everySix}, 2018, {}},
        {"override to another date, marked for review", {moved}, 2025, {"2025-10-10 N Fiesta ?"}},
        {"override to none", {moved}, 2026, {}},
        {"the shift again in a year without override", {moved}, 2027, {"2027-10-11 N Fiesta"}},
        {"working flag", {{{"easter", -3}, {"working", true}}}, 2025, {"2025-04-17 S Fiesta"}},
        {"rule review mark",
         {{{"fixed", "05-15"}, {"review", true}}},
         2025,
         {"2025-05-15 N Fiesta ?"}},
        {"a region's rule: not national", {{{"fixed", "02-28"}, {"regions", {"AN"}}}}, 2025, {}},
        {"a region's rule: in that region",
         {{{"fixed", "02-28"}, {"regions", {"AN"}}}, {{"fixed", "01-01"}}},
         2025,
         {"2025-01-01 N Fiesta", "2025-02-28 N Fiesta"},
         "AN"},
        {"a region's rule: not in another region",
         {{{"fixed", "02-28"}, {"regions", {"AN"}}}},
         2025,
         {},
         "CT"},
    });
}

TEST(HolidaysOfYear, StayingYearsAndWeekdaysLeftForReview) {
    // 12 October: Wednesday in 2016 and 2022, Thursday in 2017, Sunday in 2025.
    const json beforeLaw = {{"fixed", "10-12"}, {"shift", "ar-move"}, {"stays", {{"last", 2016}}}};
    // "stays" picks the years in which the shift is not applied, with the same first, last and
    // every fields that limit a rule. Here they are 2016 and 2022, so in 2021 the Tuesday still
    // moves to Monday the 11th.
    const json recurring = {
        {"fixed", "10-12"}, {"shift", "ar-move"}, {"stays", {{"first", 2016}, {"every", 6}}}};
    // In add mode a staying year suppresses the extra Monday, and the Sunday itself remains.
    const json bridge = {{"fixed", "11-09"},
                         {"shift", "sunday-monday"},
                         {"mode", "add"},
                         {"stays", {{"last", 2025}}}};
    // "review_on" marks the day only when both the weekday and the year match. 12 October 2019 is
    // a Saturday but comes before 2025, so it carries no mark.
    const json weekend = {{"fixed", "10-12"},
                          {"shift", "ar-move"},
                          {"review_on", {{"weekdays", {"sat", "sun"}}, {"first", 2025}}}};
    Check({
        {"before the law the day stays", {beforeLaw}, 2016, {"2016-10-12 N Fiesta"}},
        {"from the law it moves", {beforeLaw}, 2017, {"2017-10-16 N Fiesta"}},
        {"a recurring staying year", {recurring}, 2022, {"2022-10-12 N Fiesta"}},
        {"between the staying years it moves", {recurring}, 2021, {"2021-10-11 N Fiesta"}},
        {"no bridge in a staying year", {bridge}, 2025, {"2025-11-09 N Fiesta"}},
        {"a weekend day is left for review", {weekend}, 2025, {"2025-10-12 N Fiesta ?"}},
        {"a moved weekday is settled", {weekend}, 2027, {"2027-10-11 N Fiesta"}},
        {"a weekend before the practice is settled", {weekend}, 2019, {"2019-10-12 N Fiesta"}},
    });
}

// A year cannot be worked out from its own anchors alone: a shift or an override of the year
// before or after may land in it, and one of its own days may leave. The date reached decides the
// year, so 2027 gets two New Year holidays and 2028 none.
TEST(HolidaysOfYear, DaysCrossingAYearEndBelongToTheYearTheyLandIn) {
    const json newYear = {{"fixed", "01-01"}, {"shift", "weekend-fri-mon"}};
    const json newYearsEve = {{"fixed", "12-31"}, {"shift", "sunday-monday"}, {"mode", "add"}};
    Check({
        {"1 Jan 2028 on a Saturday is Friday 31 Dec 2027, beside 2027's own",
         {newYear},
         2027,
         {"2027-01-01 N Fiesta", "2027-12-31 N Fiesta"}},
        {"and 2028 has no 1 January", {newYear}, 2028, {}},
        {"Sunday 31 Dec 2023 adds Monday 1 Jan 2024 to 2024",
         {newYearsEve},
         2024,
         {"2024-01-01 N Fiesta (puente)", "2024-12-31 N Fiesta"}},
        {"an override into the next year",
         {{{"fixed", "12-30"}, {"overrides", {{{"year", 2025}, {"date", "2026-01-02"}}}}}},
         2026,
         {"2026-01-02 N Fiesta", "2026-12-30 N Fiesta"}},
    });
}

// Days are merged by the date they reach after shifting. In 2025 Easter +68 is Friday 27 June and
// 29 June is a Sunday, so next-monday brings both to 30 June. In the other rows Easter -48 is 3
// March and meets the fixed date. The merged day keeps the flag S only if all its rules have it,
// whereas a single review mark is enough to mark it.
TEST(HolidaysOfYear, TwoHolidaysOnOneDateMerge) {
    Check({
        {"both names, in the order of the rules",
         {{{"name", "Sagrado Corazón"}, {"easter", 68}, {"shift", "next-monday"}},
          {{"name", "San Pedro y San Pablo"}, {"fixed", "06-29"}, {"shift", "next-monday"}}},
         2025,
         {"2025-06-30 N Sagrado Corazón + San Pedro y San Pablo"}},
        {"a rest day over a working-flag day, whichever comes first",
         {{{"name", "A"}, {"fixed", "03-03"}, {"working", true}}, {{"name", "B"}, {"easter", -48}}},
         2025,
         {"2025-03-03 N A + B"}},
        {"two working-flag days stay a working-flag day",
         {{{"name", "A"}, {"fixed", "03-03"}, {"working", true}},
          {{"name", "B"}, {"easter", -48}, {"working", true}}},
         2025,
         {"2025-03-03 S A + B"}},
        {"one rule for review marks the day",
         {{{"name", "A"}, {"fixed", "03-03"}}, {{"name", "B"}, {"easter", -48}, {"review", true}}},
         2025,
         {"2025-03-03 N A + B ?"}},
        {"one name once", {{{"fixed", "03-03"}}, {{"easter", -48}}}, 2025, {"2025-03-03 N Fiesta"}},
    });
}

TEST(HolidaysOfYear, TheDayNamesTheRulesThatMadeIt) {
    const auto days = qv::calendar::HolidaysOfYear(
        Rules({{{"id", "co-sagrado"}, {"easter", 68}, {"shift", "next-monday"}},
               {{"id", "co-san-pedro"}, {"fixed", "06-29"}, {"shift", "next-monday"}}}),
        std::chrono::year(2025));
    // The checks below read days[0], so the test must stop here if the two rules did not merge
    // into one day.
    ASSERT_EQ(days.size(), 1u);
    // The ids follow the order of the rules, as the names do, so a merged day can be traced back
    // to each rule behind it.
    EXPECT_EQ(days[0].ruleIds, (std::vector<std::string>{"co-sagrado", "co-san-pedro"}));
    EXPECT_EQ(days[0].TipDias(), 'F');
}

} // namespace
