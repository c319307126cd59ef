/*
 * Finds the folder of rule files, loads it into a catalog and answers queries on it.
 * FindHolidayDir picks the folder, HolidayCatalog::Load reads each country file in it, and
 * Holidays checks the country and region before passing the rules to HolidaysOfYear. Failures
 * detected here are thrown as HolidayDataError with a message in Spanish for the user.
 */
#include "calendar/HolidayFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <dlfcn.h>

namespace qv::calendar {

namespace {

namespace fs = std::filesystem;

std::string Upper(std::string text) {
    // The lambda takes unsigned char because std::toupper is undefined for negative char values,
    // such as the bytes of accented letters.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

fs::path ExistingDir(const fs::path& dir, const std::string& from) {
    std::error_code error;
    // With the error_code overload a folder that cannot be examined counts as missing, instead of
    // raising a filesystem_error.
    if (!fs::is_directory(dir, error)) {
        throw HolidayDataError("La carpeta de festivos «" + dir.string() + "» (" + from +
                               ") no existe.");
    }
    return dir;
}

// The folder of this library as it was loaded, or an empty path when the loader cannot say. A
// program that hosts the module (or links the server core) lies anywhere, so the rules shipped
// with the libraries are found from here rather than only from the program's folder.
fs::path LibraryDir() {
    Dl_info info{};
    // The function's own address tells dladdr which loaded object to report; it returns 0 when
    // none matches.
    if (dladdr(reinterpret_cast<const void*>(&LibraryDir), &info) == 0 || !info.dli_fname) {
        return {};
    }
    std::error_code error;
    // Resolves links and relative parts, so that the ".." steps taken from this folder start at
    // its real place.
    const fs::path library = fs::canonical(info.dli_fname, error);
    return error ? fs::path() : library.parent_path();
}

} // namespace

fs::path FindHolidayDir(const fs::path& given, const fs::path& programDir) {
    if (!given.empty()) {
        return ExistingDir(given, "indicada");
    }
    // A variable set to an empty text counts as not set.
    if (const char* named = std::getenv(kHolidayDirVariable); named && *named) {
        return ExistingDir(named, std::string("de ") + kHolidayDirVariable);
    }
    // Beside the program and beside the library in the build tree; share/quorva/holidays of the
    // prefix the program (bin/) or the library (lib/quorva-calendarios/) was installed to.
    std::vector<fs::path> candidates{programDir / "holidays",
                                     programDir / ".." / "share" / "quorva" / "holidays"};
    if (const fs::path library = LibraryDir(); !library.empty()) {
        candidates.push_back(library / "holidays");
        // Two steps up lead from lib/quorva-calendarios to the prefix.
        candidates.push_back(library / ".." / ".." / "share" / "quorva" / "holidays");
    }
    candidates.emplace_back(QV_HOLIDAYS_INSTALL_DIR);
    std::string tried;
    for (const fs::path& candidate : candidates) {
        std::error_code error;
        // The first existing folder wins, so the order of candidates is the order of preference. A
        // candidate that cannot be examined is passed over and listed in the final message.
        if (fs::is_directory(candidate, error)) {
            return candidate.lexically_normal();
        }
        tried += (tried.empty() ? "" : ", ") + candidate.lexically_normal().string();
    }
    throw HolidayDataError("No se encuentran las reglas de festivos (se buscaron " + tried +
                           "); indique la carpeta con " + kHolidayDirVariable + ".");
}

std::string UncheckedYearsNotice(const CountryRules& country, int firstYear, int lastYear) {
    if (!country.checkedFrom || firstYear >= *country.checkedFrom) {
        return {};
    }
    // The notice stops at the year before the first checked one: with 2020 checked and a preview
    // of 2018 to 2022, it names 2018 to 2019.
    const int lastUnchecked = std::min(lastYear, *country.checkedFrom - 1);
    const std::string years =
        firstYear == lastUnchecked
            ? "del año " + std::to_string(firstYear)
            : "de los años " + std::to_string(firstYear) + " a " + std::to_string(lastUnchecked);
    return "Las reglas de " + country.name + " se comprobaron con las leyes desde " +
           std::to_string(*country.checkedFrom) + "; las " + years +
           " no se comprobaron: revise cada día antes de aplicarlo.";
}

HolidayCatalog HolidayCatalog::Load(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code error;
    // If the folder cannot be opened, error is set and the loop has no entries. That is why error
    // is tested before the empty list, which would otherwise blame missing files. The extension
    // match is case-sensitive.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
        if (entry.path().extension() == ".json") {
            files.push_back(entry.path());
        }
    }
    if (error) {
        throw HolidayDataError("No se puede leer la carpeta de festivos «" + dir.string() +
                               "»: " + error.message() + ".");
    }
    if (files.empty()) {
        throw HolidayDataError("La carpeta de festivos «" + dir.string() +
                               "» no tiene ningún archivo .json.");
    }
    // Directory order is unspecified. Sorting gives the countries a stable order, by code since
    // files are named after it, and makes the first bad file reported the same on each run.
    std::sort(files.begin(), files.end());
    HolidayCatalog catalog;
    for (const fs::path& file : files) {
        // An exception here discards the local catalog, so callers never receive a partly loaded
        // one.
        catalog.m_countries.push_back(LoadCountryFile(file));
    }
    return catalog;
}

// Stored codes are upper case, so only the argument is converted. The reference points into
// m_countries and is valid only while the catalog keeps that vector.
const CountryRules& HolidayCatalog::Country(const std::string& code) const {
    const std::string wanted = Upper(code);
    for (const CountryRules& country : m_countries) {
        if (country.code == wanted) {
            return country;
        }
    }
    std::string known;
    for (const CountryRules& country : m_countries) {
        known += (known.empty() ? "" : ", ") + country.code + " (" + country.name + ")";
    }
    throw HolidayDataError("País desconocido «" + code + "»; los conocidos son: " + known + ".");
}

std::vector<Holiday> HolidayCatalog::Holidays(const std::string& code, const std::string& region,
                                              int year) const {
    const CountryRules& country = Country(code);
    const std::string wanted = Upper(region);
    // An empty region skips the check and asks for the national rules. Others are checked here
    // because HolidaysOfYear receives only rules and has no list of regions to compare with.
    if (!wanted.empty() && !country.regions.count(wanted)) {
        // Separate message, as there would be no known regions to list.
        if (country.regions.empty()) {
            throw HolidayDataError("Región desconocida «" + region + "»: " + country.name +
                                   " no tiene regiones con festivos propios.");
        }
        std::string known;
        for (const auto& [regionCode, name] : country.regions) {
            known += (known.empty() ? "" : ", ") + regionCode + " (" + name + ")";
        }
        throw HolidayDataError("Región desconocida «" + region + "» de " + country.name +
                               "; las conocidas son: " + known + ".");
    }
    // The region is passed as a view of wanted, which outlives the call; the returned holidays
    // hold their own strings.
    return HolidaysOfYear(country.rules, std::chrono::year(year), wanted);
}

} // namespace qv::calendar
