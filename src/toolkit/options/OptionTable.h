#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <map>
#include <variant>
#include <vector>

namespace qv {

// How a program's command line names one option. A value option takes the word after it; a stop
// option (--help, --version) ends the reading, since what follows it is not acted on; a refused
// option is one the program names only to say why it is not taken (a password on the command
// line, an option that no longer exists).
enum class OptionKind { Flag, Value, Stop, Refused };

struct OptionEntry {
    const char* name; // without its leading "--"
    OptionKind kind;
    const char* shortForm = nullptr; // "-h"
};

// The session options every program of the suite reads the same way: how it reaches the
// application server, as whom, with which password source and authority, in which company.
extern const std::initializer_list<OptionEntry> kSessionOptions;

// The options a program takes and how many bare words (a call such as "days") may come among
// them. The first entry of a name holds, so a program's own table may follow a shared one.
struct OptionTable {
    std::vector<OptionEntry> entries;
    int words = 0;

    OptionTable& Add(std::initializer_list<OptionEntry> more);
    const OptionEntry* Find(const QString& name) const;
};

// What a command line said: each value option's last value, the flags and stops that came, and
// the bare words in their order.
struct CommandLine {
    std::map<QString, QString> values;
    QSet<QString> flags;
    QStringList words;

    bool Has(const QString& name) const { return values.count(name) > 0 || flags.contains(name); }
    QString Value(const QString& name) const;
};

// The first word the table does not take; each program says it in its own words.
enum class CommandFault { UnknownOption, MissingValue, UnexpectedWord, RefusedOption };
struct CommandError {
    CommandFault fault;
    QString word; // the word as written; for a refused option, its name
};

std::variant<CommandLine, CommandError> ReadCommandLine(const QStringList& arguments,
                                                        const OptionTable& table);

} // namespace qv
