// Calendar files as a user may hand them over: the input read as CSV and as iCalendar. Either
// reading gives days or problems, never both; every day it gives is a real date with a kind and
// flag the tables take, and the days of an iCalendar file lie within the years asked for.
#include "calendar/CalendarFiles.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(const qv::calendar::files::FileContents& contents, int firstYear, int lastYear) {
    if (!contents.problems.empty() && !contents.days.empty()) {
        std::abort();
    }
    for (const auto& day : contents.days) {
        const int year = static_cast<int>(day.date.year());
        const char tip = day.day.tipoDia;
        const char labo = day.day.laborable;
        if (!day.date.ok() || year < firstYear || year > lastYear ||
            (tip != 'H' && tip != 'D' && tip != 'F') || (labo != 'S' && labo != 'N') ||
            day.where.empty()) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qv::calendar::files;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Check(ReadCsv(text), 1, 9999);
    Check(ReadIcs(text, std::chrono::year(2024), std::chrono::year(2026)), 2024, 2026);
    return 0;
}
