#include "toolkit/options/OptionTable.h"

namespace qv {

const std::initializer_list<OptionSpec> kSessionOptions = {
    {"protocol", OptionKind::Value},      {"server", OptionKind::Value},
    {"alias", OptionKind::Value},         {"user", OptionKind::Value},
    {"password-file", OptionKind::Value}, {"password-stdin", OptionKind::Flag},
    {"password", OptionKind::Refused},    {"ca-file", OptionKind::Value},
    {"company", OptionKind::Value},
};

OptionTable& OptionTable::Add(std::initializer_list<OptionSpec> more) {
    specs.insert(specs.end(), more.begin(), more.end());
    return *this;
}

const OptionSpec* OptionTable::Find(const QString& name) const {
    for (const OptionSpec& spec : specs) {
        if (name == QLatin1String(spec.name)) {
            return &spec;
        }
    }
    return nullptr;
}

QString CommandLine::Value(const QString& name) const {
    const auto found = values.find(name);
    return found == values.end() ? QString() : found->second;
}

namespace {

const OptionSpec* FindShort(const OptionTable& table, const QString& word) {
    for (const OptionSpec& spec : table.specs) {
        if (spec.shortForm != nullptr && word == QLatin1String(spec.shortForm)) {
            return &spec;
        }
    }
    return nullptr;
}

// "--password=secret" is refused as --password is, and never echoed back with its value.
const OptionSpec* FindRefusedWithValue(const OptionTable& table, const QString& name) {
    const qsizetype equals = name.indexOf(u'=');
    if (equals < 0) {
        return nullptr;
    }
    const OptionSpec* spec = table.Find(name.left(equals));
    return spec != nullptr && spec->kind == OptionKind::Refused ? spec : nullptr;
}

} // namespace

std::variant<CommandLine, CommandError> ReadCommandLine(const QStringList& arguments,
                                                        const OptionTable& table) {
    CommandLine line;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        const OptionSpec* spec = FindShort(table, word);
        if (spec == nullptr && word.startsWith(u"--")) {
            const QString name = word.mid(2);
            spec = table.Find(name);
            if (spec == nullptr) {
                spec = FindRefusedWithValue(table, name);
            }
            if (spec == nullptr) {
                return CommandError{CommandFault::UnknownOption, word};
            }
        }
        if (spec == nullptr) {
            if (line.words.size() >= table.words) {
                return CommandError{CommandFault::UnexpectedWord, word};
            }
            line.words << word;
            continue;
        }
        const QString name = QString::fromLatin1(spec->name);
        switch (spec->kind) {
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
            line.values[name] = arguments[++i];
            break;
        }
    }
    return line;
}

} // namespace qv
