#pragma once

#include "calendar/DayClassification.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Calendar days to and from files other programs read and write: CSV with the columns of
// gn_calen, and iCalendar. Formatting and parsing only: what a file says is checked against the
// database by the application server, never here.
namespace qv::calendar::files {

// The calendar type a file was written from.
struct TypeHeader {
    int codEmpr = 0;
    std::string iniTipc;
    int codTipc = 0;
    std::string nomTipc;
};

// One day to write: its gn_calen row, or its weekday default when stored is false.
struct ExportDay {
    std::chrono::year_month_day date;
    DayClass day;
    bool stored = true;
    std::string actUsua;
    std::string actHora; // YYYY-MM-DDTHH:MM:SS, empty for a default
    std::string actEsta;
    std::optional<int> casCont;
    std::string name; // the holiday's name, when one is known
};

// One day a file proposes. Where says which line or event it came from, for the messages.
struct FileDay {
    std::string where;
    std::chrono::year_month_day date;
    DayClass day;
    std::string name;
    // The type the row was exported from, when the file names one (CSV only).
    std::optional<int> codEmpr;
    std::optional<std::string> iniTipc;
    std::optional<int> codTipc;
};

struct FileProblem {
    std::string where;
    std::string message;
};

// Either every day of a file, or every problem found in it: a file with a problem yields no
// day, so that nothing of it can be written by mistake.
struct FileContents {
    std::vector<FileDay> days;
    std::vector<FileProblem> problems;
    bool Ok() const { return problems.empty(); }
};

// The problems as one message a user can read, one line each.
std::string DescribeProblems(const std::vector<FileProblem>& problems);

// --- CSV -----------------------------------------------------------------------------------

// UTF-8 without BOM, ';' between fields (what spreadsheets set to Spanish read by default),
// CRLF line ends, a header row with the gn_calen column names and nom_fest.
std::string WriteCsv(const TypeHeader& type, const std::vector<ExportDay>& days);

// Reads a CSV of the same shape: a BOM is skipped, ',' or ';' separate fields (whichever the
// header uses), fields may be quoted ("" inside quotes is one quote), columns are found by the
// header's names in any order and case. fec_cale, tip_dias and ind_labo are required; dates are
// YYYY-MM-DD or DD/MM/YYYY.
FileContents ReadCsv(const std::string& text);

// --- iCalendar -----------------------------------------------------------------------------

struct IcsOptions {
    // Also write the rest days ("D"), each as a transparent all-day event of its own category.
    bool restDays = false;
};

// One VCALENDAR for the type: every "F" day an all-day VEVENT with a UID that stays the same
// across exports of the same company, type and day.
std::string WriteIcs(const TypeHeader& type, const std::vector<ExportDay>& days,
                     const IcsOptions& options = {});

// The UID of a day's event: the same for the same company, type and date.
std::string EventUid(const TypeHeader& type, std::chrono::year_month_day date);

// Reads every VEVENT: all-day events become "F"/"N" days with their SUMMARY as name, one per
// day they cover (DTEND exclusive; none means one day); a yearly RRULE is expanded within
// firstYear..lastYear. An event with a time of day, or a recurrence other than yearly, is a
// problem that names the event.
FileContents ReadIcs(const std::string& text, std::chrono::year firstYear,
                     std::chrono::year lastYear);

} // namespace qv::calendar::files
