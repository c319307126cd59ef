// Rule files: the input read as a country's file and, when accepted, evaluated around the years
// its rules name. Refusals are HolidayDataError; anything else escaping, or a generated day
// outside the year asked for, is a fault.
#include "calendar/HolidayData.h"
#include "calendar/HolidayEngine.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qv::calendar;
    CountryRules country;
    try {
        country = ParseCountryRules(std::string_view(reinterpret_cast<const char*>(data), size),
                                    "xx.json");
    } catch (const HolidayDataError&) {
        return 0;
    }
    for (const int year : {1, 1583, 2024, 2025, 2028, 9999}) {
        for (const std::string& region : {std::string(), std::string("AN")}) {
            for (const Holiday& day :
                 HolidaysOfYear(country.rules, std::chrono::year(year), region)) {
                if (!day.date.ok() || static_cast<int>(day.date.year()) != year ||
                    day.names.empty() || day.ruleIds.empty()) {
                    std::abort();
                }
            }
        }
    }
    return 0;
}
