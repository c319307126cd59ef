#pragma once

#include "calendar/DayClassification.h"

#include <chrono>
#include <ctime>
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

// The most days one import may carry, as the application server bounds them: 100 years with
// their leap days.
inline constexpr int kMaxFileDays = 36525;

struct YearSpan {
    std::chrono::year first;
    std::chrono::year last;
};

// Either every day of a file, or every problem found in it: a file with a problem yields no
// day, so that nothing of it can be written by mistake.
struct FileContents {
    std::vector<FileDay> days;
    std::vector<FileProblem> problems;
    // What of a sound file was not taken, and why: an event outside the years, a cancelled one.
    std::vector<FileProblem> leftOut;
    // iCalendar: the years the days were taken from.
    std::optional<YearSpan> years;
    // The file's name, for the messages; empty when the text came from elsewhere.
    std::string source;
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
    // Write the holidays ("F"); a feed of rest days alone leaves them out.
    bool holidays = true;
    // Say in each event's DESCRIPTION whether the day is a working day (ind_labo).
    bool workingNote = false;
    // The events' DTSTAMP; the moment of writing when not given. A feed gives the moment its
    // days last changed, so that the same days always read as the same bytes.
    std::optional<std::time_t> stamp = {};
    // How often a subscribed client should read the calendar again (REFRESH-INTERVAL and
    // X-PUBLISHED-TTL); none in a file.
    std::chrono::days refresh{0};
};

// Whether a day becomes an event of a calendar written with these options.
bool IcsIncludes(const DayClass& day, const IcsOptions& options);

// One VCALENDAR for the type: every "F" day an all-day VEVENT with a UID that stays the same
// across exports of the same company, type and day.
std::string WriteIcs(const TypeHeader& type, const std::vector<ExportDay>& days,
                     const IcsOptions& options = {});

// The UID of a day's event: the same for the same company, type and date.
std::string EventUid(const TypeHeader& type, std::chrono::year_month_day date);

// Reads every VEVENT: all-day events become "F"/"N" days with their SUMMARY as name, one per
// day they cover (DTEND exclusive; none means one day); a yearly RRULE is expanded within
// firstYear..lastYear, from the first of them. An event with a time of day, or a recurrence other
// than yearly, is a problem that names the event, and so is a file that gives more than
// kMaxFileDays days. Properties this reader does not know are ignored, as other programs add
// their own. An event left outside the years, or cancelled, is named in leftOut.
FileContents ReadIcs(const std::string& text, std::chrono::year firstYear,
                     std::chrono::year lastYear);

// The same, with the years taken from the file when it holds single (not recurring) events:
// from the first to the last year they fall in; a file of recurring events only takes fallback.
FileContents ReadIcsYearsOfFile(const std::string& text, YearSpan fallback);

} // namespace qv::calendar::files
