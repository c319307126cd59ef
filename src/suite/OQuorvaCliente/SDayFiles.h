#pragma once

#include "suite/OQuorvaCliente/SWorkingDays.h"

#include "calendar/CalendarFiles.h"
#include <QString>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

class SDCOMConnection;

enum class SFileFormat { Csv, Ics };

// The format a file name or its first bytes say: ".ics"/".ical" or BEGIN:VCALENDAR is
// iCalendar, anything else CSV.
SFileFormat GuessFileFormat(const QString& fileName, const std::string& head);

struct SExportRequest {
    qv::TDateTime from;
    qv::TDateTime to;
    SFileFormat format = SFileFormat::Csv;
    bool defaults = false; // also the days without a row, with their weekday default
    bool restDays = false; // iCalendar: also the rest days, as events of their own
};

// One day of an import's preview, as the server judged it against what is stored.
struct SImportRow {
    QString fecha; // YYYY-MM-DD
    QChar tipDias;
    QChar indLabo;
    QString nombre;
    QString status;      // "nuevo", "cambia", "sin cambio", "manual"
    QChar storedTipDias; // null when the day has no row
    QChar storedIndLabo;
};

struct SImportResult {
    int written = 0;
    int nuevo = 0;
    int cambia = 0;
    int sinCambio = 0;
    int manual = 0; // of them, those written were checked
};

// Export and import of a calendar type's days through the application server: the files are
// made and read here (qv::calendar::files), the days read, checked and written there, so an
// import is one transaction with the server's checks. Refusals raise SServerError with the
// server's Spanish message; a bad file raises qv::Exception naming every bad line or event.
class SDayFiles {
public:
    SDayFiles(SDCOMConnection& connection, SCalendarKey key);

    std::string Export(const SExportRequest& request);
    // The names of the stored days from..to that a generation of holidays wrote, by day
    // (YYYY-MM-DD); days set by hand have none.
    std::map<QString, QString> HolidayNames(qv::TDateTime from, qv::TDateTime to);

    // The file's days, or qv::Exception with every problem, naming fileName when given. Years
    // bound the yearly recurrences and the days of an iCalendar file; a CSV is taken whole. A
    // file of more days than one import carries is refused here, before anything is sent.
    qv::calendar::files::FileContents Read(const std::string& bytes, SFileFormat format,
                                           std::chrono::year firstYear, std::chrono::year lastYear,
                                           const QString& fileName = {});
    // The same, with the years of an iCalendar file's single events when it has some, else
    // fallback's.
    qv::calendar::files::FileContents ReadYearsOfFile(const std::string& bytes, SFileFormat format,
                                                      qv::calendar::files::YearSpan fallback,
                                                      const QString& fileName);

    std::vector<SImportRow> Preview(const qv::calendar::files::FileContents& file);
    // Writes the new and changed days, and the manual ones among checked (YYYY-MM-DD).
    SImportResult Apply(const qv::calendar::files::FileContents& file,
                        const std::set<QString>& checked = {});

private:
    nlohmann::json Body() const;
    nlohmann::json DaysBody(const qv::calendar::files::FileContents& file) const;
    nlohmann::json CallWithDays(const char* call, const qv::calendar::files::FileContents& file,
                                const nlohmann::json& body);

    SDCOMConnection& m_connection;
    SCalendarKey m_key;
};
