#pragma once

#include "calendar/HolidayData.h"
#include "calendar/HolidayEngine.h"

#include <filesystem>
#include <string>
#include <vector>

namespace qv::calendar {

// The environment variable that points the programs at another folder of rule files.
inline constexpr const char* kHolidayDirVariable = "QUORVA_HOLIDAYS_DIR";

// The folder of the shipped rule files: the one given (an option or a setting) when there is
// one, else the one the environment names, else "holidays" next to the program or next to this
// library, else share/quorva/holidays of the prefix either was installed to, else the installed
// data folder. A folder given or named that does not exist is an error rather than a
// reason to look elsewhere, so a typing mistake never quietly reads other rules.
std::filesystem::path FindHolidayDir(const std::filesystem::path& given,
                                     const std::filesystem::path& programDir);

// What a preview of the years firstYear..lastYear tells the user when some of them lie before
// the country's first checked year: that those years' days come from today's rules and were
// not checked. Empty when every year was checked.
std::string UncheckedYearsNotice(const CountryRules& country, int firstYear, int lastYear);

// Every country's rules of a folder, each file checked as it is read; the first bad file stops
// the load with its message.
class HolidayCatalog {
public:
    static HolidayCatalog Load(const std::filesystem::path& dir);

    const std::vector<CountryRules>& Countries() const { return m_countries; }

    // The country by its code (either case), or HolidayDataError listing the known codes.
    const CountryRules& Country(const std::string& code) const;

    // The holidays of a country, or of one of its regions, in a year. An unknown region is a
    // HolidayDataError listing the country's regions.
    std::vector<Holiday> Holidays(const std::string& country, const std::string& region,
                                  int year) const;

private:
    std::vector<CountryRules> m_countries; // by code
};

} // namespace qv::calendar
