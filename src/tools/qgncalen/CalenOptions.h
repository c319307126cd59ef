#pragma once

#include "toolkit/options/OptionTable.h"
#include "toolkit/types/TDateTime.h"
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

// The command line of qgncalen: one call, the session values of the host and the calendar type.
struct CalenOptions {
    bool help = false;
    QString call; // days, count, add, next, prev, year, export, import, history or explain

    QString protocol = QStringLiteral("local");
    QString server;
    QString alias;
    QString user;
    QString passwordFile;
    bool passwordStdin = false;
    QString caFile;

    std::optional<int> company; // none: the user's only company
    QString initials = QStringLiteral("BI");
    int type = 0;
    // Whether --type must be given; a command that also works on a whole company says not.
    bool typeRequired = true;
    bool habil = false; // --working tip_dias

    qv::TDateTime from;
    qv::TDateTime to;
    bool inclusive = true;
    qv::TDateTime date;
    int n = 0;
    int year = 0;

    // history: --by names whose changes to list; --user is the session's user, as everywhere.
    QString changedBy;
    bool hasDate = false;  // --date
    bool hasRange = false; // --from and --to

    bool json = false;
    QString pdf; // year: also the year's page into this PDF file

    // export and import
    QString format; // csv or ics
    QString output; // export: empty writes to standard output
    QString file;   // import
    bool apply = false;
    bool defaults = false;
    bool restDays = false;
    int firstYear = 0; // import of iCalendar: 0 takes this year and the next
    int lastYear = 0;
};

// The options, or the message that says what is wrong with them. Without withCall only the
// session and the calendar type are read, for commands that bring their own words.
std::variant<CalenOptions, QString>
ReadCalenOptions(const QStringList& arguments, bool withCall = true, bool typeRequired = true);

// The session's options and qgncalen's own, with a call among them or none; a command with
// words of its own adds them to the one without.
const qv::OptionTable& CalenTable(bool withCall);

// What qgncalen says of a word its table does not take.
QString CalenCommandLineMessage(const qv::CommandError& error);

// The session and the calendar type out of a command line read with qgncalen's table.
std::optional<QString> ReadCalenSession(const qv::CommandLine& line, CalenOptions& options);

// Reads the password from the file or from the first line of standard input into password;
// nothing on success, else the message that says why it could not be read. It never comes from
// the command line.
std::optional<QString> ReadCalenPassword(const CalenOptions& options, QString& password);

QString CalenUsage();
