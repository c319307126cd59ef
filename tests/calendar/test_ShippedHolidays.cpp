// The rule files shipped in data/holidays against the facts checked by hand for 2025: what each
// country's rules must generate and what they must not.
#include "calendar/HolidayFiles.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using qv::calendar::Holiday;
using qv::calendar::HolidayCatalog;

// The catalog is loaded on the first call and then shared by all the tests, which only read it.
// The reference stays valid until the program ends.
const HolidayCatalog& Shipped() {
    // QV_SOURCE_DIR must be set in the test's environment to the directory that holds
    // data/holidays.
    static const HolidayCatalog catalog = HolidayCatalog::Load(
        std::filesystem::path(std::getenv("QV_SOURCE_DIR")) / "data" / "holidays");
    return catalog;
}

// The year can be dropped because each list searched here holds the days of a single year, so
// month and day are enough to tell its days apart.
std::string MonthDay(const Holiday& day) {
    char text[8];
    std::snprintf(text, sizeof text, "%02u-%02u", static_cast<unsigned>(day.date.month()),
                  static_cast<unsigned>(day.date.day()));
    return text;
}

// The pointer refers to an element of the vector passed in, so a caller that reads the day must
// keep that vector in a variable. Where a test passes the result of Holidays directly, it only
// compares the pointer with nullptr inside the same expression.
const Holiday* Find(const std::vector<Holiday>& days, const std::string& monthDay) {
    for (const Holiday& day : days) {
        if (MonthDay(day) == monthDay) {
            return &day;
        }
    }
    return nullptr;
}

std::string Names(const Holiday& day) {
    std::string all;
    for (const std::string& name : day.names) {
        // The "; " after each name keeps a searched word from matching across the end of one name
        // and the start of the next.
        all += name + "; ";
    }
    return all;
}

// A generated day is "MM-DD", "*" when it is "F" with the working-day flag "S", then words that
// its names must contain, separated by "|".
struct Row {
    const char* country;
    // An empty region asks for the national days only.
    const char* region;
    std::vector<std::string> generated;
    // Plain "MM-DD" dates, without flag or words. A date found in neither list is not checked, so
    // a row states selected facts and not the whole year.
    std::vector<std::string> absent;
};

// A failed ASSERT leaves only this function, so the caller goes on with the next expected day of
// the row.
void CheckGenerated(const std::vector<Holiday>& days, const std::string& expected) {
    // For "06-30 Sagrado Corazón|San Pedro" the date is the first five characters and the words
    // are what follows them, still with their leading space.
    const std::string monthDay = expected.substr(0, 5);
    const bool working = expected.size() > 5 && expected[5] == '*';
    // Starting at the very end of a string is allowed and gives an empty result, so "05-01" and
    // "05-02*" both end up without words to check.
    const std::string words = expected.substr(working ? 6 : 5);
    const Holiday* day = Find(days, monthDay);
    ASSERT_NE(day, nullptr) << monthDay << " is not generated";
    EXPECT_EQ(day->TipDias(), 'F');
    EXPECT_EQ(day->IndLabo(), working ? 'S' : 'N') << monthDay;
    // With no words this is npos and the loop does not run, so only the date and the flags are
    // checked.
    std::size_t from = words.find_first_not_of(' ');
    while (from != std::string::npos && from < words.size()) {
        const std::size_t bar = words.find('|', from);
        // Without another bar the length is npos, which takes the rest of the text. Otherwise the
        // word stops just before the bar.
        const std::string word = words.substr(from, bar == std::string::npos ? bar : bar - from);
        EXPECT_NE(Names(*day).find(word), std::string::npos)
            << monthDay << " is named " << Names(*day) << ", without " << word;
        // The next word starts right after the bar. After the last word npos ends the loop.
        from = bar == std::string::npos ? bar : bar + 1;
    }
}

TEST(ShippedHolidays, CheckDatesOf2025) {
    // The absent dates are often the ones a holiday moved away from: Argentina has 11-24 and not
    // 11-20, Ecuador 05-02 and not 05-01. For Spain they keep the regions apart: 10-13 must appear
    // for AN but neither nationally nor for CT.
    const Row rows[] = {
        {"CO",
         "",
         {"03-24 San José", "06-02 Ascensión", "06-30 Sagrado Corazón|San Pedro",
          "07-20 Independencia", "11-17 Cartagena"},
         {"07-14"}},
        {"MX",
         "",
         {"02-03 Constitución", "03-17 Juárez", "05-01", "09-16", "11-17 Revolución"},
         {"02-05", "04-18"}},
        {"ES",
         "",
         {"01-06 Epifanía", "04-18 Viernes Santo", "10-12", "12-08", "12-25"},
         {"10-13", "04-17"}},
        {"ES", "AN", {"04-17 Jueves Santo", "10-13 Fiesta Nacional"}, {"04-21"}},
        {"ES", "CT", {"04-21 Lunes de Pascua"}, {"04-17", "10-13"}},
        {"AR",
         "",
         {"03-03 Carnaval", "06-16 Güemes", "10-10 Diversidad Cultural", "11-24 Soberanía",
          "05-02*"},
         {"10-12", "11-20"}},
        {"CL",
         "",
         {"04-19 Sábado Santo", "06-20 Pueblos Indígenas", "09-19", "10-31 Iglesias Evangélicas",
          "11-16 Elecciones"},
         {"09-17"}},
        {"PE", "", {"04-17 Jueves Santo", "06-07", "07-23", "08-06", "12-09"}, {"06-30"}},
        {"EC",
         "",
         {"03-04 Carnaval", "05-02 Trabajo", "05-23 Pichincha", "08-11 Primer Grito",
          "11-04 Difuntos"},
         {"05-01", "10-09"}},
        {"VE", "", {"03-03", "04-17", "06-24", "07-24", "12-31"}, {}},
        {"GT", "", {"04-19 Sábado Santo", "06-30 Ejército", "09-15", "10-20", "11-01"}, {"08-15"}},
        {"GT", "GU", {"08-15 Asunción"}, {}},
        {"CR", "", {"04-11", "04-17", "07-25", "08-15", "09-15"}, {}},
        {"DO",
         "",
         {"01-06 Reyes", "01-21", "05-05 Trabajo", "06-19 Corpus", "11-10 Constitución"},
         {"11-06"}},
        {"UY", "", {"03-01 Transmisión", "03-03*", "04-14*", "07-18", "08-25"}, {}},
        {"PA", "", {"01-09", "03-04", "11-03", "11-10", "12-08"}, {"12-22"}},
    };
    for (const Row& row : rows) {
        // The trace reads "ES/AN" for a region and just "CO" for a country without one.
        SCOPED_TRACE(std::string(row.country) + (*row.region ? "/" : "") + row.region);
        const auto days = Shipped().Holidays(row.country, row.region, 2025);
        for (const std::string& expected : row.generated) {
            CheckGenerated(days, expected);
        }
        for (const std::string& monthDay : row.absent) {
            EXPECT_EQ(Find(days, monthDay), nullptr) << monthDay << " must not be generated";
        }
    }
}

TEST(ShippedHolidays, ThirteenCountriesEveryFileValid) {
    std::vector<std::string> codes;
    for (const auto& country : Shipped().Countries()) {
        codes.push_back(country.code);
    }
    // The comparison is exact and in order of code, so adding or removing a country's rule file
    // means changing this list too.
    EXPECT_EQ(codes, (std::vector<std::string>{"AR", "CL", "CO", "CR", "DO", "EC", "ES", "GT", "MX",
                                               "PA", "PE", "UY", "VE"}));
}

// What is not settled is left for the user to confirm, never guessed as certain.
TEST(ShippedHolidays, UnsettledDaysAreMarkedForReview) {
    struct Case {
        const char* country;
        const char* region;
        int year;
        const char* monthDay;
    } cases[] = {
        {"EC", "", 2027, "11-03"},   {"AR", "", 2027, "11-20"},   {"VE", "", 2026, "05-15"},
        {"ES", "AN", 2025, "04-17"}, {"ES", "AN", 2025, "10-13"}, {"AR", "", 2025, "10-10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.country) + " " + std::to_string(c.year) + "-" + c.monthDay);
        const auto days = Shipped().Holidays(c.country, c.region, c.year);
        const Holiday* day = Find(days, c.monthDay);
        ASSERT_NE(day, nullptr);
        EXPECT_TRUE(day->review);
    }
    // The opposite check: a year that is fully settled must carry no mark, so marking every day
    // would not pass.
    for (const Holiday& day : Shipped().Holidays("CO", "", 2025)) {
        EXPECT_FALSE(day.review) << MonthDay(day) << " " << Names(day);
    }
}

// Where the government decides each year what becomes of a movable holiday on a weekend, every
// such year is left for the user to confirm, not only the years already decreed.
TEST(ShippedHolidays, ArgentinasWeekendHolidaysAreSubjectToDecreeInEveryYear) {
    // The dates marked true fall on a Saturday or Sunday in their years, such as Saturday 17 June
    // 2028. The others show what must stay unmarked: a weekday that moved, as Thursday 17 August
    // 2028 does to Monday the 21st, and the Saturdays of 2024, which are already settled.
    struct Case {
        int year;
        const char* monthDay;
        bool review;
    } cases[] = {
        {2028, "06-17", true},  {2029, "06-17", true},  {2030, "08-17", true},
        {2030, "10-12", true},  {2031, "08-17", true},  {2031, "10-12", true},
        {2032, "11-20", true},  {2033, "11-20", true},  {2028, "08-21", false},
        {2028, "10-16", false}, {2025, "11-24", false}, {2024, "08-17", false},
        {2024, "10-12", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + c.monthDay);
        const auto days = Shipped().Holidays("AR", "", c.year);
        const Holiday* day = Find(days, c.monthDay);
        ASSERT_NE(day, nullptr);
        EXPECT_EQ(day->review, c.review) << Names(*day);
    }
}

// Each region's own days, on top of the national ones and only in that region; a day that falls
// on a Sunday, or that the region's yearly decree may change, is left for the user to confirm.
TEST(ShippedHolidays, SpainsRegionsAddTheirOwnDays) {
    // 28 February appears for two years because only in 2027 is it a Sunday. 28 July and 3
    // December 2025 are weekdays, so their marks come from the yearly decree and not from the
    // weekday.
    struct Case {
        const char* region;
        int year;
        const char* monthDay;
        const char* name;
        bool review;
    } cases[] = {
        {"CT", 2025, "09-11", "Diada", false},
        {"CT", 2025, "06-24", "Sant Joan", false},
        {"CT", 2025, "12-26", "Sant Esteve", false},
        {"CT", 2027, "03-29", "Lunes de Pascua", false},
        {"AN", 2025, "02-28", "Andalucía", false},
        {"AN", 2027, "02-28", "Andalucía", true}, // a Sunday
        {"MD", 2025, "05-02", "Madrid", false},
        {"GA", 2025, "05-17", "Letras Galegas", false},
        {"GA", 2025, "07-25", "Galicia", false},
        {"CB", 2025, "07-28", "Instituciones", true},
        {"NC", 2025, "12-03", "Javier", true},
        {"VC", 2025, "10-09", "Comunitat Valenciana", false},
        {"CE", 2025, "09-02", "Ceuta", false},
        {"ML", 2025, "09-17", "Melilla", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.region) + " " + std::to_string(c.year) + "-" + c.monthDay);
        const auto days = Shipped().Holidays("ES", c.region, c.year);
        const Holiday* day = Find(days, c.monthDay);
        ASSERT_NE(day, nullptr);
        EXPECT_NE(Names(*day).find(c.name), std::string::npos) << Names(*day);
        EXPECT_EQ(day->review, c.review) << Names(*day);
        // The same date must be missing from the national list, so a case added to this table
        // cannot use a date that is also a national holiday.
        EXPECT_EQ(Find(Shipped().Holidays("ES", "", c.year), c.monthDay), nullptr)
            << "a regional day is not national";
    }
    EXPECT_EQ(Find(Shipped().Holidays("ES", "MD", 2025), "09-11"), nullptr)
        << "another region's day";
}

// Before the law that made a day move, the day stays on its date; a day a law created is not
// generated for the years before it; recurring exemptions come back every time.
TEST(ShippedHolidays, YearsBeforeTheLawsKeepTheOlderForm) {
    // The pairs sit on either side of a change. 6 January 1983 stays, while in 1984 it is a Friday
    // and moves to Monday the 9th. For the Dominican Republic 16 August is a Thursday in both 2029
    // and 2040, yet it moves to the 20th only in 2029, because 2040 is an exempt year.
    struct Case {
        const char* country;
        int year;
        const char* present;
        const char* absent; // empty: nothing to check
    } cases[] = {
        {"CO", 1983, "01-06", ""},      {"CO", 1984, "01-09", "01-06"},
        {"EC", 2016, "05-24", "05-23"}, {"EC", 2017, "05-26", "05-24"},
        {"GT", 2018, "06-30", "07-02"}, {"GT", 2019, "07-01", "06-30"},
        {"UY", 1996, "04-19", "04-22"}, {"UY", 2024, "04-22", "04-19"},
        {"AR", 2017, "08-17", "08-21"}, {"AR", 2018, "08-20", "08-17"},
        {"PE", 2022, "08-06", ""},      {"PE", 2022, "12-09", ""},
        {"MX", 2018, "12-01", "10-01"}, {"MX", 2012, "12-01", ""},
        {"MX", 2024, "10-01", "12-01"}, {"DO", 2016, "08-16", "08-15"},
        {"DO", 2040, "08-16", "08-20"}, {"DO", 2029, "08-20", "08-16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.country) + " " + std::to_string(c.year));
        const auto days = Shipped().Holidays(c.country, "", c.year);
        // Only the date is looked for here, so the name of the day plays no part in the result.
        EXPECT_NE(Find(days, c.present), nullptr) << c.present;
        // An empty string starts with its terminator, which reads as false, so the check is
        // skipped.
        if (*c.absent) {
            EXPECT_EQ(Find(days, c.absent), nullptr) << c.absent;
        }
    }
    // These two days are expected in 2022 by the table above and must still be missing the year
    // before.
    for (const char* monthDay : {"08-06", "12-09"}) {
        EXPECT_EQ(Find(Shipped().Holidays("PE", "", 2021), monthDay), nullptr) << monthDay;
    }
    // The day is present in 2012 and 2018, so its absence in 2019 shows that it recurs at
    // intervals and not every year.
    EXPECT_EQ(Find(Shipped().Holidays("MX", "", 2019), "12-01"), nullptr);
}

// Chile's Día Nacional de los Pueblos Indígenas is the solstice's day on Chile's clock (UTC-4 in
// June), decreed each year: the decrees of 2024-2027, and after them 2028-06-20 (the solstice at
// 16:01 there) and 2029-06-20 (at 21:48, though 21 June in UTC).
TEST(ShippedHolidays, ChilesIndigenousPeoplesDayIsTheSolsticeOnChilesClock) {
    // The day switches between 20 and 21 June from year to year, so a rule with one fixed date
    // could not satisfy this table.
    struct Case {
        int year;
        const char* monthDay;
    } cases[] = {{2024, "06-20"}, {2025, "06-20"}, {2026, "06-21"}, {2027, "06-21"},
                 {2028, "06-20"}, {2029, "06-20"}, {2030, "06-21"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        const auto days = Shipped().Holidays("CL", "", c.year);
        const Holiday* day = Find(days, c.monthDay);
        ASSERT_NE(day, nullptr);
        EXPECT_NE(Names(*day).find("Pueblos Indígenas"), std::string::npos) << Names(*day);
        // The mark is expected in each of these years, including those whose decree is already
        // known.
        EXPECT_TRUE(day->review);
    }
    EXPECT_EQ(Find(Shipped().Holidays("CL", "", 2020), "06-20"), nullptr) << "before its law";
}

// A preview of a year before the checked ones says its days were not checked.
TEST(ShippedHolidays, YearsBeforeTheCheckedOnesAreSaidToBeUnchecked) {
    for (const auto& country : Shipped().Countries()) {
        SCOPED_TRACE(country.code);
        // The notices tested below depend on this first checked year, so a country with another
        // value stops the test. A range that starts in 2024 itself must give no notice, which
        // makes the limit inclusive.
        ASSERT_EQ(country.checkedFrom, 2024);
        EXPECT_EQ(qv::calendar::UncheckedYearsNotice(country, 2024, 2027), "");
    }
    const auto& colombia = Shipped().Country("CO");
    // A single year uses the singular wording, "las del año 2019", and the notice is compared in
    // full.
    EXPECT_EQ(qv::calendar::UncheckedYearsNotice(colombia, 2019, 2019),
              "Las reglas de Colombia se comprobaron con las leyes desde 2024; las del año 2019 "
              "no se comprobaron: revise cada día antes de aplicarlo.");
    // The range asked for is cut to its unchecked part: of 2021 to 2025 only 2021 to 2023 are
    // named, since 2024 and 2025 were checked. Only this fragment is searched for, so the rest of
    // the sentence is left open.
    EXPECT_NE(
        qv::calendar::UncheckedYearsNotice(colombia, 2021, 2025).find("de los años 2021 a 2023"),
        std::string::npos);
}

// 1 January 2028 is a Saturday, so the holiday moves back one day and leaves its own year.
TEST(ShippedHolidays, EcuadorsNewYear2028IsFriday31December2027) {
    const auto days2027 = Shipped().Holidays("EC", "", 2027);
    // The next check dereferences the same lookup, so the test must stop here if the day is
    // missing.
    ASSERT_NE(Find(days2027, "12-31"), nullptr);
    EXPECT_NE(Names(*Find(days2027, "12-31")).find("Año Nuevo"), std::string::npos);
    // The moved day must not also remain on its original date in the following year.
    EXPECT_EQ(Find(Shipped().Holidays("EC", "", 2028), "01-01"), nullptr);
}

} // namespace
