/*
 * Turns a program's argument list into values, flags and bare words, guided by a table of the
 * options it takes. ReadCommandLine walks the arguments once, matching each first as a short form,
 * then as a "--" name, and otherwise counting it as a bare word. It stops at the first word it
 * cannot take and returns a CommandError instead of a partial CommandLine. Results are keyed by an
 * option's long name, whichever form was typed.
 */
#include "toolkit/options/OptionTable.h"

namespace qv {

const std::initializer_list<OptionEntry> kSessionOptions = {
    {"protocol", OptionKind::Value},      {"server", OptionKind::Value},
    {"alias", OptionKind::Value},         {"user", OptionKind::Value},
    {"password-file", OptionKind::Value}, {"password-stdin", OptionKind::Flag},
    {"password", OptionKind::Refused},    {"ca-file", OptionKind::Value},
    {"company", OptionKind::Value},
};

OptionTable& OptionTable::Add(std::initializer_list<OptionEntry> more) {
    entries.insert(entries.end(), more.begin(), more.end());
    return *this;
}

// The pointer leads into the entries vector, so a later Add may leave it dangling.
const OptionEntry* OptionTable::Find(const QString& name) const {
    for (const OptionEntry& entry : entries) {
        if (name == QLatin1String(entry.name)) {
            return &entry;
        }
    }
    return nullptr;
}

// An absent option and one given an empty text both read as empty; Has tells them apart.
QString CommandLine::Value(const QString& name) const {
    const auto found = values.find(name);
    return found == values.end() ? QString() : found->second;
}

namespace {

const OptionEntry* FindShort(const OptionTable& table, const QString& word) {
    for (const OptionEntry& entry : table.entries) {
        if (entry.shortForm != nullptr && word == QLatin1String(entry.shortForm)) {
            return &entry;
        }
    }
    return nullptr;
}

// "--password=secret" is refused as --password is, and never echoed back with its value.
const OptionEntry* FindRefusedWithValue(const OptionTable& table, const QString& name) {
    const qsizetype equals = name.indexOf(u'=');
    if (equals < 0) {
        return nullptr;
    }
    // For "password=secret" the equals sign is at 8, so "password" is looked up. A match of
    // another kind gives null, so "--user=ana" ends as an unknown option.
    const OptionEntry* entry = table.Find(name.left(equals));
    return entry != nullptr && entry->kind == OptionKind::Refused ? entry : nullptr;
}

} // namespace

std::variant<CommandLine, CommandError> ReadCommandLine(const QStringList& arguments,
                                                        const OptionTable& table) {
    CommandLine line;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        const OptionEntry* entry = FindShort(table, word);
        if (entry == nullptr && word.startsWith(u"--")) {
            const QString name = word.mid(2);
            entry = table.Find(name);
            if (entry == nullptr) {
                entry = FindRefusedWithValue(table, name);
            }
            if (entry == nullptr) {
                return CommandError{CommandFault::UnknownOption, word};
            }
        }
        if (entry == nullptr) {
            // A single-dash word that is no short form also lands here and uses up one of the
            // allowed words.
            if (line.words.size() >= table.words) {
                return CommandError{CommandFault::UnexpectedWord, word};
            }
            line.words << word;
            continue;
        }
        const QString name = QString::fromLatin1(entry->name);
        switch (entry->kind) {
        case OptionKind::Refused:
            return CommandError{CommandFault::RefusedOption, name};
        case OptionKind::Stop:
            line.flags.insert(name);
            return line;
        case OptionKind::Flag:
            line.flags.insert(name);
            break;
        case OptionKind::Value:
            if (i + 1 >= arguments.size()) {
                return CommandError{CommandFault::MissingValue, word};
            }
            // The next word is taken whatever it looks like: "--user --server" stores "--server"
            // as the user. Advancing i keeps it from being read again as an option.
            line.values[name] = arguments[++i];
            break;
        }
    }
    return line;
}

} // namespace qv
