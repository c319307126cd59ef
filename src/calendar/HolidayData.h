#pragma once

#include "calendar/HolidayRule.h"

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qv::calendar {

// A rule file that cannot be used; the message names the file, the rule and the field.
class HolidayDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The rules of one country, as read from its file.
struct CountryRules {
    std::string code; // ISO 3166 alpha-2, upper case: the file is its lower-case name + ".json"
    std::string name; // in Spanish
    std::map<std::string, std::string> regions; // code -> Spanish name
    std::vector<HolidayRule> rules;
    std::filesystem::path file;
};

// Reads and checks one country's rules from text; fileName is used in the messages and to check
// that the file is named after its country. Throws HolidayDataError.
CountryRules ParseCountryRules(std::string_view text, const std::filesystem::path& fileName);

// The source a local rule cites when it names none.
inline constexpr const char* kLocalRuleSource = "Regla local de la empresa";

// One local rule of a company, in the vocabulary of the files (with no regions). Throws
// HolidayDataError naming the rule and the field.
HolidayRule ParseLocalRule(std::string_view text);

// The same from a file on disk.
CountryRules LoadCountryFile(const std::filesystem::path& file);

} // namespace qv::calendar
