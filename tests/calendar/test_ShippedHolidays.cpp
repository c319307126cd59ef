// The rule files shipped in data/holidays against the facts checked by hand for 2025: what each
// country's rules must generate and what they must not.
#include "calendar/HolidayFiles.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using qv::calendar::Holiday;
using qv::calendar::HolidayCatalog;

const HolidayCatalog& Shipped() {
    // The static is loaded at the first call and shared by the tests that follow, so the returned
    // reference stays valid. QV_SOURCE_DIR must be set to the source root before the tests run.
    static const HolidayCatalog catalog = HolidayCatalog::Load(
        std::filesystem::path(std::getenv("QV_SOURCE_DIR")) / "data" / "holidays");
    return catalog;
}

std::string MonthDay(const Holiday& day) {
    // "MM-DD" takes five characters and the null.
    char text[8];
    std::snprintf(text, sizeof text, "%02u-%02u", static_cast<unsigned>(day.date.month()),
                  static_cast<unsigned>(day.date.day()));
    return text;
}

// The result points into the caller's vector, so the vector must outlive it. Null means that no
// holiday falls on that day.
const Holiday* Find(const std::vector<Holiday>& days, const std::string& monthDay) {
    for (const Holiday& day : days) {
        if (MonthDay(day) == monthDay) {
            return &day;
        }
    }
    return nullptr;
}

// Joins the names into one text, so that a word can be searched for across a day where several
// holidays merged.
std::string Names(const Holiday& day) {
    std::string all;
    for (const std::string& name : day.names) {
        all += name + "; ";
    }
    return all;
}

// A generated day is "MM-DD", "*" when it is "F" with the working-day flag "S", then words that
// its names must contain, separated by "|".
struct Row {
    const char* country;
    const char* region;
    std::vector<std::string> generated;
    // Dates that must stay free, often the anchor a holiday was moved away from: Mexico's 02-05 is
    // absent because the day is kept on 02-03.
    std::vector<std::string> absent;
};

// "05-02*" splits into the date "05-02", the working flag and no words. "06-30 Sagrado Corazón|San
// Pedro" gives a rest day whose names must contain both parts.
void CheckGenerated(const std::vector<Holiday>& days, const std::string& expected) {
    const std::string monthDay = expected.substr(0, 5);
    const bool working = expected.size() > 5 && expected[5] == '*';
    // For a bare date such as "05-01" the start equals the length, and substr then returns an
    // empty string.
    const std::string words = expected.substr(working ? 6 : 5);
    const Holiday* day = Find(days, monthDay);
    // A fatal assertion leaves only this function, so the caller goes on with its next expected
    // date.
    ASSERT_NE(day, nullptr) << monthDay << " is not generated";
    EXPECT_EQ(day->TipDias(), 'F');
    EXPECT_EQ(day->IndLabo(), working ? 'S' : 'N') << monthDay;
    // Skips the blank after the date. With no words the result is npos and the loop does not run.
    std::size_t from = words.find_first_not_of(' ');
    while (from != std::string::npos && from < words.size()) {
        const std::size_t bar = words.find('|', from);
        // Without a further bar the length is npos, which takes the rest of the text.
        const std::string word = words.substr(from, bar == std::string::npos ? bar : bar - from);
        EXPECT_NE(Names(*day).find(word), std::string::npos)
            << monthDay << " is named " << Names(*day) << ", without " << word;
        from = bar == std::string::npos ? bar : bar + 1;
    }
}

TEST(ShippedHolidays, CheckDatesOf2025) {
    // The ES rows show the regional layers: AN adds 04-17 and 10-13, which the national list and
    // CT must not have, while CT adds 04-21, which AN must not have.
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
        // Gives "ES/AN" for a region and plain "CO" for a national row.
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
    // The whole list is compared, so a missing file, an extra one or a change in the order by code
    // fails here.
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
        // This assertion is in the test body itself, so a missing day ends the test, including the
        // rows after it and the Colombian check.
        ASSERT_NE(day, nullptr);
        EXPECT_TRUE(day->review);
    }
    // The opposite case: a country whose 2025 days are settled must carry no mark, so marking
    // everything would not pass.
    for (const Holiday& day : Shipped().Holidays("CO", "", 2025)) {
        EXPECT_FALSE(day.review) << MonthDay(day) << " " << Names(day);
    }
}

TEST(ShippedHolidays, EcuadorsNewYear2028IsFriday31December2027) {
    // The list is kept in a variable because the pointers that Find returns refer to its elements.
    const auto days2027 = Shipped().Holidays("EC", "", 2027);
    ASSERT_NE(Find(days2027, "12-31"), nullptr);
    EXPECT_NE(Names(*Find(days2027, "12-31")).find("Año Nuevo"), std::string::npos);
    // 1 January 2028 is a Saturday. The holiday moves out of its own year, so 2028 must not show
    // it as well.
    EXPECT_EQ(Find(Shipped().Holidays("EC", "", 2028), "01-01"), nullptr);
}

} // namespace
