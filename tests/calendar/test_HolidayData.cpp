// Rule files as a maintainer writes them: a good one is read whole, a bad one is refused with a
// message that names the file, the rule and the field to mend.
#include "TempDir.h"
#include "calendar/HolidayData.h"
#include "calendar/HolidayFiles.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using qv::calendar::HolidayDataError;

// Returns a fresh object on each call, so a test can spoil its copy without touching another's.
// Tests reach the rules by position: 0 is a plain fixed day, 1 has a shift, 2 counts weekdays in a
// month, 3 hangs on Easter, 4 lists dates and has a region and a source of its own, 5 has a cycle,
// a mode and an override. Put new rules at the end, or the indexes below will spoil the wrong one.
json GoodFile() {
    return json::parse(R"({
      "country": "XX", "name": "Pruebas", "source": "Ley de pruebas",
      "regions": {"AN": "Andalucía"},
      "rules": [
        {"id": "xx-ano-nuevo", "name": "Año Nuevo", "fixed": "01-01"},
        {"id": "xx-san-jose", "name": "San José", "fixed": "03-19", "shift": "next-monday"},
        {"id": "xx-madre", "name": "Día de la Madre", "nth": {"month": 5, "weekday": "sun", "n": 2}},
        {"id": "xx-viernes", "name": "Viernes Santo", "easter": -2},
        {"id": "xx-decreto", "name": "Decreto", "dates": ["2025-05-02"], "working": true,
         "review": true, "regions": ["AN"], "source": "Decreto 1/2025"},
        {"id": "xx-mando", "name": "Mando", "fixed": "10-01", "first": 2024, "every": 6,
         "mode": "add", "shift": {"preset": "sunday-monday", "sat": 2},
         "overrides": [{"year": 2030, "date": null}]}
      ]})");
}

// The temporary stream is closed at the end of the statement, so the text is on disk before the
// next line loads it. An existing file is replaced, which lets a test reuse one path.
void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string Refusal(const std::function<void()>& load) {
    try {
        load();
    } catch (const HolidayDataError& error) {
        return error.what();
    }
    return "(accepted)";
}

TEST(HolidayData, AGoodFileIsReadWhole) {
    const auto country = qv::calendar::ParseCountryRules(GoodFile().dump(), "xx.json");
    EXPECT_EQ(country.code, "XX");
    EXPECT_EQ(country.regions.at("AN"), "Andalucía");
    // Fatal, because the lines below index rules 4 and 5 directly.
    ASSERT_EQ(country.rules.size(), 6u);
    const auto& decree = country.rules[4];
    EXPECT_TRUE(decree.working);
    EXPECT_TRUE(decree.review);
    EXPECT_EQ(decree.source, "Decreto 1/2025");
    EXPECT_EQ(decree.regions, std::vector<std::string>{"AN"});
    EXPECT_EQ(country.rules[0].source, "Ley de pruebas"); // the file's, when a rule has none
    const auto& mando = country.rules[5];
    EXPECT_EQ(mando.mode, qv::calendar::ShiftMode::Add);
    EXPECT_EQ(mando.validity.every, 6);
    EXPECT_EQ(mando.shift.days[6], 2); // Saturday added to the preset
    EXPECT_EQ(mando.shift.days[0], 1); // the preset's Sunday kept
    ASSERT_EQ(mando.overrides.size(), 1u);
    // A null date is a value in its own right: the override for 2030 is kept with an empty date,
    // not dropped. Leaving the field out altogether is refused, as a row of the next test shows.
    EXPECT_FALSE(mando.overrides[0].date);
}

TEST(HolidayData, ABadFileIsRefusedNamingFileRuleAndField) {
    struct Row {
        const char* name;
        std::function<void(json&)> spoil;
        const char* rule; // nullptr: a fault of the file, outside any rule
        const char* field;
    } rows[] = {
        {"unknown preset", [](json& f) { f["rules"][1]["shift"] = "next-mondy"; }, "«xx-san-jose»",
         "shift"},
        {"unknown weekday in a map",
         [](json& f) {
             // The double braces matter: nlohmann builds an object from a list of pairs whose
             // first item is a string, whereas {"fry", 3} alone would become an array.
             f["rules"][1]["shift"] = {{"fry", 3}};
         },
         "«xx-san-jose»", "shift.fry"},
        {"shift too far",
         [](json& f) {
             f["rules"][1]["shift"] = {{"sun", 9}};
         },
         "«xx-san-jose»", "shift.sun"},
        {"a day that does not exist", [](json& f) { f["rules"][0]["fixed"] = "02-30"; },
         "«xx-ano-nuevo»", "fixed"},
        {"a day not written MM-DD", [](json& f) { f["rules"][0]["fixed"] = "1-1"; },
         "«xx-ano-nuevo»", "fixed"},
        {"two anchors", [](json& f) { f["rules"][0]["easter"] = 1; }, "«xx-ano-nuevo»", "easter"},
        {"no anchor", [](json& f) { f["rules"][0].erase("fixed"); }, "«xx-ano-nuevo»",
         "fixed/nth/easter/dates"},
        {"nth zero", [](json& f) { f["rules"][2]["nth"]["n"] = 0; }, "«xx-madre»", "nth.n"},
        {"nth weekday in Spanish", [](json& f) { f["rules"][2]["nth"]["weekday"] = "domingo"; },
         "«xx-madre»", "nth.weekday"},
        {"nth without month", [](json& f) { f["rules"][2]["nth"].erase("month"); }, "«xx-madre»",
         "nth.month"},
        {"Easter offset not a number", [](json& f) { f["rules"][3]["easter"] = "-2"; },
         "«xx-viernes»", "easter"},
        {"a date that does not exist",
         [](json& f) {
             // 2025 is not a leap year, so the second date does not exist. The expected field
             // carries its index, counted from 0.
             f["rules"][4]["dates"] = {"2025-05-02", "2025-02-29"};
         },
         "«xx-decreto»", "dates[1]"},
        {"a date twice",
         [](json& f) {
             f["rules"][4]["dates"] = {"2025-05-02", "2025-05-02"};
         },
         "«xx-decreto»", "dates[1]"},
        {"an undeclared region", [](json& f) { f["rules"][4]["regions"] = {"CT"}; }, "«xx-decreto»",
         "regions[0]"},
        {"working not a flag", [](json& f) { f["rules"][4]["working"] = "S"; }, "«xx-decreto»",
         "working"},
        {"unknown mode", [](json& f) { f["rules"][5]["mode"] = "bridge"; }, "«xx-mando»", "mode"},
        {"every without first", [](json& f) { f["rules"][5].erase("first"); }, "«xx-mando»",
         "every"},
        {"last before first", [](json& f) { f["rules"][5]["last"] = 2020; }, "«xx-mando»", "last"},
        {"override without date", [](json& f) { f["rules"][5]["overrides"][0].erase("date"); },
         "«xx-mando»", "overrides[0].date"},
        {"override far from its year",
         [](json& f) { f["rules"][5]["overrides"][0]["date"] = "2032-10-01"; }, "«xx-mando»",
         "overrides[0].date"},
        {"two overrides for one year",
         [](json& f) {
             f["rules"][5]["overrides"].push_back({{"year", 2030}, {"date", nullptr}});
         },
         "«xx-mando»", "overrides[1].year"},
        {"a misspelt field", [](json& f) { f["rules"][0]["reveiw"] = true; }, "«xx-ano-nuevo»",
         "reveiw"},
        {"a solstice on a clock that does not exist",
         [](json& f) {
             // The fixed day has to go first: with two anchors in the rule, the refusal could be
             // about that and not about the solstice's value.
             f["rules"][0].erase("fixed");
             f["rules"][0]["june_solstice"] = 20;
         },
         "«xx-ano-nuevo»", "june_solstice"},
        {"stays in every year", [](json& f) { f["rules"][1]["stays"] = json::object(); },
         "«xx-san-jose»", "stays"},
        {"stays every without first",
         [](json& f) {
             // A cycle of years needs a first year to count from, so "every" is refused here for
             // want of "first", just as it is in the rule itself.
             f["rules"][1]["stays"] = {{"last", 1990}, {"every", 4}};
         },
         "«xx-san-jose»", "stays.every"},
        {"stays with a misspelt year",
         [](json& f) {
             f["rules"][1]["stays"] = {{"last", 1990}, {"frist", 1980}};
         },
         "«xx-san-jose»", "stays.frist"},
        {"review on a Spanish weekday",
         [](json& f) {
             f["rules"][1]["review_on"] = {{"weekdays", {"sat", "domingo"}}};
         },
         "«xx-san-jose»", "review_on.weekdays[1]"},
        {"review on no weekday",
         [](json& f) {
             // Written as json::array() so that the list is present but empty; the refusal is then
             // about having no weekday and not about the type of the field.
             f["rules"][1]["review_on"] = {{"weekdays", json::array()}};
         },
         "«xx-san-jose»", "review_on.weekdays"},
        {"review on a bare list", [](json& f) { f["rules"][1]["review_on"] = {"sun"}; },
         "«xx-san-jose»", "review_on"},
        {"a checked year that is not a number", [](json& f) { f["checked_from"] = "2024"; },
         nullptr, "checked_from"},
        {"no name", [](json& f) { f["rules"][0].erase("name"); }, "«xx-ano-nuevo»", "name"},
        {"an id in capitals", [](json& f) { f["rules"][0]["id"] = "XX-1"; }, "«XX-1»", "id"},
        {"a rule without id is named by its place", [](json& f) { f["rules"][3].erase("id"); },
         "n.º 4", "id"},
        {"two rules with one id", [](json& f) { f["rules"][1]["id"] = "xx-ano-nuevo"; },
         "«xx-ano-nuevo»", "id"},
        {"no source anywhere",
         [](json& f) {
             // Rules without a source take the file's, and rule 4 has its own, so both must be
             // erased to leave none. The message names the first rule, the first one left without
             // a source.
             f.erase("source");
             f["rules"][4].erase("source");
         },
         "«xx-ano-nuevo»", "source"},
        {"a country other than the file's name", [](json& f) { f["country"] = "YY"; }, nullptr,
         "country"},
        {"no rules", [](json& f) { f["rules"] = json::array(); }, nullptr, "rules"},
        {"a region code in lower case",
         [](json& f) {
             // Rule 4 still names AN, which this change leaves undeclared. The message expected is
             // about the file and names no rule, so the regions must be checked before the rules
             // that use them.
             f["regions"] = {{"an", "Andalucía"}};
         },
         nullptr, "regions.an"},
    };
    qv::testing::TempDir dir("holiday-data");
    // The name has to match the country code inside the file, XX; otherwise each row would be
    // refused for the country instead of its own change.
    const std::string path = dir.File("xx.json");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts again from the good file, so each row has just its own change and no trace of the
        // row before.
        json file = GoodFile();
        row.spoil(file);
        Write(path, file.dump(2));
        const std::string message = Refusal([&] { qv::calendar::LoadCountryFile(path); });
        // rfind with position 0 can match only at the start, so this checks that the message
        // begins with the file's path.
        EXPECT_EQ(message.rfind("El archivo de festivos «" + path + "» no es válido: ", 0), 0u)
            << message;
        // A rule is named by its id or, lacking one, by its place counted from 1: the rule at
        // index 3 is "n.º 4". When the row has no rule, the message must not mention any, so that
        // nobody looks for the mistake in the wrong spot.
        if (row.rule) {
            EXPECT_NE(message.find(std::string("regla ") + row.rule + ", "), std::string::npos)
                << message;
        } else {
            EXPECT_EQ(message.find("regla "), std::string::npos) << message;
        }
        EXPECT_NE(message.find(std::string("campo «") + row.field + "»"), std::string::npos)
            << message;
    }
}

TEST(HolidayData, UnreadableAndMalformedFilesAreRefused) {
    qv::testing::TempDir dir("holiday-data");
    const std::string broken = dir.File("xx.json");
    Write(broken, R"({"country": "XX", "rules": [)");
    // The text is 28 bytes long and ends inside the list, so the parser meets the end of input at
    // byte 29, one past the last character.
    EXPECT_EQ(Refusal([&] { qv::calendar::LoadCountryFile(broken); }),
              "El archivo de festivos «" + broken + "» no es JSON válido (byte 29).");
    // This is well-formed JSON, but the number is too large for a double. The library reports that
    // as an out-of-range error with no byte position, not as a parse error, so it needs a message
    // of its own.
    Write(broken, R"({"country": "XX", "name": 90e6666666666666666})");
    EXPECT_EQ(Refusal([&] { qv::calendar::LoadCountryFile(broken); }),
              "El archivo de festivos «" + broken +
                  "» no es JSON válido (un número está fuera de rango).");
    const std::string missing = dir.File("yy.json");
    EXPECT_EQ(Refusal([&] { qv::calendar::LoadCountryFile(missing); }),
              "No se puede leer el archivo de festivos «" + missing + "».");
}

// Sets or clears an environment variable for one test and puts the old value back.
class EnvGuard {
public:
    // A null value means that the variable is removed for as long as the guard lives.
    EnvGuard(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            // Copies the text, because the pointer from getenv may no longer be valid once setenv
            // or unsetenv has changed the variable.
            m_old = old;
        }
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // Guards must end in the reverse order of their making, as nested scopes ensure: each one puts
    // back what it found, so an inner guard restores the outer one's state.
    ~EnvGuard() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }

private:
    // Holds the pointer and not a copy, so the name must outlive the guard; a constant does.
    const char* m_name;
    // Empty if the variable was not set, which differs from being set to an empty text: the first
    // is restored with unsetenv, the second with setenv.
    std::optional<std::string> m_old;
};

TEST(HolidayCatalog, OneBadFileStopsTheLoad) {
    qv::testing::TempDir dir("holiday-catalog");
    json good = GoodFile();
    Write(dir.File("xx.json"), good.dump());
    // The second file needs its own country code to agree with its name, yy.json, so that the
    // weekday count is the one thing wrong with it. No month has nine Sundays.
    good["country"] = "YY";
    good["rules"][2]["nth"]["n"] = 9;
    Write(dir.File("yy.json"), good.dump());
    // Load throws for the whole folder even though xx.json is good: a country is not silently
    // missing from the catalog.
    const std::string message = Refusal([&] { qv::calendar::HolidayCatalog::Load(dir.Path()); });
    EXPECT_NE(message.find("«" + dir.File("yy.json") + "»"), std::string::npos) << message;
    EXPECT_NE(message.find("regla «xx-madre», campo «nth.n»"), std::string::npos) << message;
}

TEST(HolidayCatalog, UnknownCountryAndRegionListTheKnownCodes) {
    qv::testing::TempDir dir("holiday-catalog");
    Write(dir.File("xx.json"), GoodFile().dump());
    const auto catalog = qv::calendar::HolidayCatalog::Load(dir.Path());
    EXPECT_EQ(Refusal([&] { catalog.Country("ZZ"); }),
              "País desconocido «ZZ»; los conocidos son: XX (Pruebas).");
    // The country is given in small letters and still found, so the refusal is about the region;
    // it lists the regions of that country by code and name.
    EXPECT_EQ(Refusal([&] { catalog.Holidays("xx", "CT", 2025); }),
              "Región desconocida «CT» de Pruebas; las conocidas son: AN (Andalucía).");
    // Codes are read in either case.
    EXPECT_EQ(catalog.Holidays("xx", "an", 2025).size(),
              catalog.Holidays("XX", "", 2025).size() + 1);
}

TEST(FindHolidayDir, GivenThenEnvironmentThenNextToTheProgram) {
    qv::testing::TempDir dir("holiday-dirs");
    // Two layouts are built: "bin" with a holidays folder right beside the program, and "usr/bin"
    // with none, whose data lies in "usr/share/quorva/holidays".
    const auto program = dir.Path() / "bin";
    std::filesystem::create_directories(program / "holidays");
    std::filesystem::create_directories(dir.Path() / "other");
    const auto installed = dir.Path() / "usr" / "bin";
    std::filesystem::create_directories(dir.Path() / "usr" / "share" / "quorva" / "holidays");
    std::filesystem::create_directories(installed);

    // Clears the variable first, since a value set on the machine that runs the tests would win
    // over the folders next to the program.
    EnvGuard unset(qv::calendar::kHolidayDirVariable, nullptr);
    EXPECT_EQ(qv::calendar::FindHolidayDir({}, program), program / "holidays");
    EXPECT_EQ(qv::calendar::FindHolidayDir({}, installed),
              dir.Path() / "usr" / "share" / "quorva" / "holidays");
    // The folder given wins although the program has a holidays folder of its own.
    EXPECT_EQ(qv::calendar::FindHolidayDir(dir.Path() / "other", program), dir.Path() / "other");
    const std::string typo = (dir.Path() / "otro").string();
    // A folder that was asked for by name and does not exist is refused. Falling back to the one
    // beside the program, which does exist here, would hide the typing mistake and load other
    // rules.
    EXPECT_EQ(Refusal([&] { qv::calendar::FindHolidayDir(typo, program); }),
              "La carpeta de festivos «" + typo + "» (indicada) no existe.");
    {
        // The path is a temporary, but it lives until the guard is built, and setenv stores its
        // own copy of the text. At the closing brace the variable is cleared again.
        EnvGuard set(qv::calendar::kHolidayDirVariable, (dir.Path() / "other").c_str());
        EXPECT_EQ(qv::calendar::FindHolidayDir({}, program), dir.Path() / "other");
    }
    {
        EnvGuard set(qv::calendar::kHolidayDirVariable, typo.c_str());
        // The words in brackets tell where the wrong path came from: the variable here, "indicada"
        // when the caller gave it.
        EXPECT_EQ(Refusal([&] { qv::calendar::FindHolidayDir({}, program); }),
                  "La carpeta de festivos «" + typo + "» (de QUORVA_HOLIDAYS_DIR) no existe.");
    }
}

} // namespace
