/*
 * Turns the command line of the calendar tool into a CalenOptions, or into a Spanish message that
 * says what is wrong. ReadCalenOptions splits the arguments with the table from CalenTable, copies
 * the flags, and then passes the named values through the session, calendar and call readers in
 * that order. Each reader fills its part of the options and returns nothing on success or a
 * message on failure, and the first message ends the reading. The password itself is not part of
 * the options: ReadCalenPassword fetches it afterwards from the source they name.
 */
#include "tools/qgncalen/CalenOptions.h"

#include <QFile>
#include <iostream>
#include <map>
#include <string>

namespace {

// The match is exact, so "Days" is refused, whereas the protocol and the format are lowercased
// before their tests. A new call also needs its name in the two messages of ReadCalenOptions and
// in CalenUsage, and its own branch in ReadCallValues; without one it falls through to the calls
// that require --date.
const QStringList kCalls = {"days", "count",  "add",    "next",    "prev",
                            "year", "export", "import", "history", "explain"};

using Values = std::map<QString, QString>;

// Reads a required date. `date` is written only on success, so after an error it still holds what
// the caller had there.
std::optional<QString> ReadDate(const Values& values, const QString& name, qv::TDateTime& date) {
    const auto found = values.find(name);
    if (found == values.end()) {
        return QStringLiteral("falta --%1 AAAA-MM-DD").arg(name);
    }
    const std::optional<qv::TDateTime> parsed = qv::TDateTime::FromIso(found->second);
    // The length test holds the text to the ten characters of AAAA-MM-DD, whatever longer or
    // shorter forms FromIso may accept.
    if (!parsed || found->second.size() != 10) {
        return QStringLiteral("--%1 espera una fecha AAAA-MM-DD, no «%2»").arg(name, found->second);
    }
    date = *parsed;
    return std::nullopt;
}

// Reads a required whole number of either sign; range checks are left to the caller. On text that
// is not a number toInt stores 0 in `number`, so the value may be used only when no message comes
// back.
std::optional<QString> ReadInt(const Values& values, const QString& name, int& number) {
    const auto found = values.find(name);
    if (found == values.end()) {
        return QStringLiteral("falta --%1 N").arg(name);
    }
    bool ok = false;
    number = found->second.toInt(&ok);
    if (!ok) {
        return QStringLiteral("--%1 espera un número entero, no «%2»").arg(name, found->second);
    }
    return std::nullopt;
}

// "AAAA" or "AAAA-AAAA".
std::optional<QString> ReadYears(const Values& values, CalenOptions& options) {
    const auto found = values.find("years");
    if (found == values.end()) {
        return std::nullopt;
    }
    // "2024" gives one part and "2024-2026" two. "2024-" and "-2024" also give two, but one of
    // them is empty and fails the conversion to a number.
    const QStringList parts = found->second.split(u'-');
    bool okFirst = false;
    bool okLast = false;
    options.firstYear = parts.value(0).toInt(&okFirst);
    options.lastYear = parts.size() == 2 ? parts[1].toInt(&okLast) : options.firstYear;
    // A single year serves as both ends, so its own success counts for the second one too. With
    // three or more parts okLast stays false, and the count of parts is tested as well.
    okLast = parts.size() == 1 ? okFirst : okLast;
    // Ends inside 1 to 9999 and in ascending order are required: "2024-2024" passes and
    // "2026-2024" is refused.
    if (parts.size() > 2 || !okFirst || !okLast || options.firstYear < 1 ||
        options.lastYear > 9999 || options.lastYear < options.firstYear) {
        return QStringLiteral("--years espera AAAA o AAAA-AAAA, no «%1»").arg(found->second);
    }
    return std::nullopt;
}

// Serves both file calls. Export needs a format and both dates, while its output name may stay
// empty; import needs a file and may narrow the years.
std::optional<QString> ReadFileValues(const Values& values, CalenOptions& options) {
    // A missing option reads as an empty text, so one isEmpty test covers both an option left out
    // and one given without content.
    const auto value = [&](const char* name) {
        const auto found = values.find(name);
        return found == values.end() ? QString() : found->second;
    };
    if (options.call == u"export") {
        options.format = value("format").toLower();
        if (options.format != u"csv" && options.format != u"ics") {
            return QStringLiteral("--format espera csv o ics");
        }
        options.output = value("output");
        if (auto error = ReadDate(values, "from", options.from)) {
            return error;
        }
        return ReadDate(values, "to", options.to);
    }
    options.file = value("file");
    if (options.file.isEmpty()) {
        return QStringLiteral("falta --file FICHERO (CSV o iCalendar)");
    }
    return ReadYears(values, options);
}

// What the call needs beyond the session and the calendar type.
std::optional<QString> ReadHistoryValues(const Values& values, CalenOptions& options) {
    if (values.count("by")) {
        options.changedBy = values.at("by");
        if (options.changedBy.isEmpty()) {
            return QStringLiteral("--by espera el código del usuario que hizo los cambios");
        }
    }
    // One end of a range is enough to count as a range. With --from alone, hasRange is set and the
    // reading of --to below then reports the missing end, so a half-open range does not pass. With
    // no date at all both marks stay false and the history is not limited by day.
    options.hasDate = values.count("date") > 0;
    options.hasRange = values.count("from") > 0 || values.count("to") > 0;
    if (options.hasDate && options.hasRange) {
        return QStringLiteral("indique --date o bien --from y --to, no ambos");
    }
    if (options.hasDate) {
        return ReadDate(values, "date", options.date);
    }
    if (options.hasRange) {
        if (auto error = ReadDate(values, "from", options.from)) {
            return error;
        }
        return ReadDate(values, "to", options.to);
    }
    return std::nullopt;
}

// Checks what each call needs, expecting options.call to hold a name from kCalls already. The test
// for --by comes before the branches because each of them returns, and so it applies to every call
// but history.
std::optional<QString> ReadCallValues(const Values& values, CalenOptions& options) {
    if (values.count("by") && options.call != u"history") {
        return QStringLiteral("--by es solo de la consulta history");
    }
    if (options.call == u"export" || options.call == u"import") {
        return ReadFileValues(values, options);
    }
    if (options.call == u"year") {
        if (auto error = ReadInt(values, "year", options.year)) {
            return error;
        }
        if (options.year < 1 || options.year > 9999) {
            return QStringLiteral("--year espera un año de 1 a 9999, no %1").arg(options.year);
        }
        if (values.count("pdf")) {
            options.pdf = values.at("pdf");
            if (options.pdf.isEmpty()) {
                return QStringLiteral("--pdf espera el nombre del fichero PDF");
            }
        }
        return std::nullopt;
    }
    // The year call has returned above, so a --pdf found at this point belongs to a different
    // call.
    if (values.count("pdf")) {
        return QStringLiteral("--pdf es solo de la consulta year");
    }
    if (options.call == u"history") {
        return ReadHistoryValues(values, options);
    }
    if (options.call == u"days" || options.call == u"count") {
        if (auto error = ReadDate(values, "from", options.from)) {
            return error;
        }
        return ReadDate(values, "to", options.to);
    }
    // What is left here are add, next, prev and explain, which all start from one day; add also
    // needs the number of days, which may be negative to count backwards.
    if (auto error = ReadDate(values, "date", options.date)) {
        return error;
    }
    if (options.call == u"add") {
        return ReadInt(values, "n", options.n);
    }
    return std::nullopt;
}

std::optional<QString> ReadSession(const Values& values, CalenOptions& options) {
    const auto value = [&](const char* name) {
        const auto found = values.find(name);
        return found == values.end() ? QString() : found->second;
    };
    // Without --protocol the value already in the options stands, and it goes through the same
    // test as a given one.
    if (values.count("protocol")) {
        options.protocol = value("protocol").toLower();
    }
    if (options.protocol != u"local" && options.protocol != u"http" &&
        options.protocol != u"https") {
        return QStringLiteral("--protocol espera local, http o https");
    }
    options.server = value("server");
    options.alias = value("alias");
    options.user = value("user");
    options.passwordFile = value("password-file");
    options.caFile = value("ca-file");
    // The server is required for the local protocol as well, where it names the database. Alias
    // and CA file may be empty and raise no message here.
    if (options.server.isEmpty()) {
        return QStringLiteral("falta --server (la base de datos en local, máquina:puerto en "
                              "http/https)");
    }
    if (options.user.isEmpty()) {
        return QStringLiteral("falta --user");
    }
    // Exactly one source must be given. With neither, both sides are true and the message is
    // returned; with both, both sides are false and equal again. Only a file without the flag, or
    // the flag without a file, makes the sides differ. passwordStdin must therefore be set before
    // this reader runs.
    if (options.passwordFile.isEmpty() == !options.passwordStdin) {
        return QStringLiteral("la contraseña se lee con --password-file FICHERO o con "
                              "--password-stdin, uno de los dos");
    }
    return std::nullopt;
}

std::optional<QString> ReadCalendar(const Values& values, CalenOptions& options) {
    if (values.count("company")) {
        // The number goes through a local variable, so options.company is set only when --company
        // was given and could be read.
        int company = 0;
        if (auto error = ReadInt(values, "company", company)) {
            return error;
        }
        options.company = company;
    }
    if (values.count("initials")) {
        options.initials = values.at("initials");
    }
    if (!values.count("type")) {
        // A caller that can do without a calendar type ends here, before --working is looked at;
        // the type and the kind of working day then keep their defaults.
        if (!options.typeRequired) {
            return std::nullopt;
        }
        return QStringLiteral("falta el tipo de calendario: --type N");
    }
    if (auto error = ReadInt(values, "type", options.type)) {
        return error;
    }
    if (values.count("working")) {
        const QString working = values.at("working");
        if (working != u"ind_labo" && working != u"tip_dias") {
            return QStringLiteral("--working espera ind_labo (laborables) o tip_dias (hábiles)");
        }
        // ind_labo gives false and tip_dias true; without --working the default of the options
        // stays.
        options.habil = working == u"tip_dias";
    }
    return std::nullopt;
}

} // namespace

// Returns one of two tables that differ only in how many plain words they allow: one for the
// call's name, or none for commands that read just session and calendar. Both are built on the
// first use and live until the program ends, so the reference stays valid for callers that keep
// it.
const qv::OptionTable& CalenTable(bool withCall) {
    static const auto build = [](int words) {
        qv::OptionTable table;
        table.words = words;
        // The shared session options come first and the tool's own follow. An option's kind
        // decides where its reader must look: the readers above find Value options in the map of
        // values, and ReadCalenOptions finds Flag options among the flags. A name missing from the
        // table is an unknown option, even if a reader asks for it.
        table.Add(qv::kSessionOptions)
            .Add({{"help", qv::OptionKind::Stop, "-h"}, {"login", qv::OptionKind::Refused},
                  {"initials", qv::OptionKind::Value},  {"type", qv::OptionKind::Value},
                  {"working", qv::OptionKind::Value},   {"from", qv::OptionKind::Value},
                  {"to", qv::OptionKind::Value},        {"date", qv::OptionKind::Value},
                  {"n", qv::OptionKind::Value},         {"year", qv::OptionKind::Value},
                  {"pdf", qv::OptionKind::Value},       {"format", qv::OptionKind::Value},
                  {"output", qv::OptionKind::Value},    {"file", qv::OptionKind::Value},
                  {"years", qv::OptionKind::Value},     {"by", qv::OptionKind::Value},
                  {"json", qv::OptionKind::Flag},       {"exclusive", qv::OptionKind::Flag},
                  {"apply", qv::OptionKind::Flag},      {"defaults", qv::OptionKind::Flag},
                  {"rest-days", qv::OptionKind::Flag}});
        return table;
    };
    static const qv::OptionTable withCallTable = build(1);
    static const qv::OptionTable sessionTable = build(0);
    return withCall ? withCallTable : sessionTable;
}

QString CalenCommandLineMessage(const qv::CommandError& error) {
    switch (error.fault) {
    case qv::CommandFault::RefusedOption:
        // --login is listed as refused so that it gets this explanation in place of the
        // unknown-option message. Every other refused option gets the password message below, so a
        // new refusal of a different nature needs its own test here.
        if (error.word == u"login") {
            return QStringLiteral("--login ya no existe: el usuario de la sesión se da con --user "
                                  "en todas las consultas, y history filtra por quien hizo los "
                                  "cambios con --by CÓDIGO");
        }
        return QStringLiteral("la contraseña no se da en la línea de órdenes: use "
                              "--password-file FICHERO o --password-stdin");
    case qv::CommandFault::UnexpectedWord:
        return QStringLiteral("argumento inesperado «%1»").arg(error.word);
    case qv::CommandFault::MissingValue:
        return QStringLiteral("falta el valor de %1").arg(error.word);
    // Leaves the switch for the message at the end, which also answers a fault that has no case of
    // its own.
    case qv::CommandFault::UnknownOption:
        break;
    }
    return QStringLiteral("opción desconocida «%1»; --help las muestra").arg(error.word);
}

// Fills the session and calendar parts. The caller must have set options.typeRequired beforehand,
// since ReadCalendar decides by it whether a missing --type is an error.
std::optional<QString> ReadCalenSession(const qv::CommandLine& line, CalenOptions& options) {
    options.passwordStdin = line.flags.contains(QStringLiteral("password-stdin"));
    // The session is read first, so with both --user and --type missing the message names --user.
    for (auto read : {ReadSession, ReadCalendar}) {
        if (auto error = read(line.values, options)) {
            return error;
        }
    }
    return std::nullopt;
}

std::variant<CalenOptions, QString> ReadCalenOptions(const QStringList& arguments, bool withCall,
                                                     bool typeRequired) {
    const auto read = qv::ReadCommandLine(arguments, CalenTable(withCall));
    if (const qv::CommandError* error = std::get_if<qv::CommandError>(&read)) {
        return CalenCommandLineMessage(*error);
    }
    // `line` refers into `read`, which therefore has to stay alive for the rest of the function.
    const qv::CommandLine& line = std::get<qv::CommandLine>(read);
    CalenOptions options;
    options.typeRequired = typeRequired;
    // Help is answered before anything is required, so --help alone works without a server, user
    // or call. The other fields then hold only defaults, and the caller has to test `help` before
    // using them.
    if (line.flags.contains(QStringLiteral("help"))) {
        options.help = true;
        return options;
    }
    // value(0) gives an empty text when there is no word, which is reported as a missing call
    // further down.
    options.call = line.words.value(0);
    options.json = line.flags.contains(QStringLiteral("json"));
    options.inclusive = !line.flags.contains(QStringLiteral("exclusive"));
    options.apply = line.flags.contains(QStringLiteral("apply"));
    options.defaults = line.flags.contains(QStringLiteral("defaults"));
    options.restDays = line.flags.contains(QStringLiteral("rest-days"));
    // Without a call only the session and calendar are checked; values such as --from or --year
    // are accepted by the table but not read into the options here.
    if (!withCall) {
        if (auto error = ReadCalenSession(line, options)) {
            return *error;
        }
        return options;
    }
    if (options.call.isEmpty()) {
        return QStringLiteral(
            "falta la consulta: days, count, add, next, prev, year, export, import, history o "
            "explain");
    }
    // The name is checked before the session, so a mistyped call is reported as such and not
    // hidden behind a missing --server.
    if (!kCalls.contains(options.call)) {
        return QStringLiteral("consulta desconocida «%1»; se espera days, count, add, next, prev, "
                              "year, export, import, history o explain")
            .arg(options.call);
    }
    if (auto error = ReadCalenSession(line, options)) {
        return *error;
    }
    if (auto error = ReadCallValues(line.values, options)) {
        return *error;
    }
    return options;
}

// Reads the password from the file if one is named and from standard input otherwise, relying on
// ReadSession having let exactly one of them through. `password` is written only on success.
std::optional<QString> ReadCalenPassword(const CalenOptions& options, QString& password) {
    QString line;
    if (!options.passwordFile.isEmpty()) {
        QFile file(options.passwordFile);
        if (!file.open(QIODevice::ReadOnly)) {
            return QStringLiteral("no se puede leer el fichero de la contraseña «%1»")
                .arg(options.passwordFile);
        }
        // Only the first line counts, so further lines in the file are ignored.
        line = QString::fromUtf8(file.readLine());
    } else {
        std::string input;
        // This fails only when the input ends or breaks before giving a line; an empty line is
        // read normally and is refused by the empty test below.
        if (!std::getline(std::cin, input)) {
            return QStringLiteral("no se recibió la contraseña por la entrada estándar");
        }
        line = QString::fromStdString(input);
    }
    // Strips the line ending in either style: "abc\r\n" from a file and "abc\r" from getline both
    // become "abc". Spaces are kept, as they may belong to the password.
    while (line.endsWith(u'\n') || line.endsWith(u'\r')) {
        line.chop(1);
    }
    if (line.isEmpty()) {
        return QStringLiteral("la contraseña está vacía");
    }
    password = line;
    return std::nullopt;
}

QString CalenUsage() {
    // Adjacent literals join without a break, so a line of help ends only at its \n; the pieces
    // split before "primero" and "AAAA-MM-DD]" print as one line. The columns are aligned with
    // spaces by hand. The commands after the calendar section, such as holidays or undo, are not
    // in kCalls, so ReadCalenOptions refuses them as calls.
    return QStringLiteral(
        "Uso: qgncalen CONSULTA [opciones]\n"
        "Consultas:\n"
        "  days  --from AAAA-MM-DD --to AAAA-MM-DD   los días, guardados o por defecto\n"
        "  count --from AAAA-MM-DD --to AAAA-MM-DD [--exclusive]\n"
        "                                            días laborables entre dos fechas\n"
        "  add   --date AAAA-MM-DD --n N             N días laborables después (N < 0: antes)\n"
        "  next  --date AAAA-MM-DD                   el siguiente día laborable\n"
        "  prev  --date AAAA-MM-DD                   el día laborable anterior\n"
        "  year  --year AAAA [--pdf FICHERO.pdf]     los días de cada mes y del año por clase;\n"
        "                                            con --pdf, además la página del año\n"
        "  export --from AAAA-MM-DD --to AAAA-MM-DD --format csv|ics [--output FICHERO]\n"
        "         [--defaults] [--rest-days]       los días del tipo a un archivo (--defaults:\n"
        "                                            también los días sin guardar; --rest-days:\n"
        "                                            los de descanso en iCalendar)\n"
        "  import --file FICHERO [--years AAAA[-AAAA]] [--apply]\n"
        "                                            vista previa de un CSV o iCalendar; con\n"
        "                                            --apply lo graba (--years: los años de un\n"
        "                                            iCalendar; si no, los de sus eventos\n"
        "                                            sueltos, o este y el siguiente)\n"
        "  history [--date AAAA-MM-DD | --from AAAA-MM-DD --to AAAA-MM-DD] [--by CÓDIGO]\n"
        "          [--defaults]                      los cambios del tipo, el más reciente "
        "primero;\n"
        "                                            --by: solo los que hizo ese usuario;\n"
        "                                            --defaults: también los días que el editor\n"
        "                                            guardó con su valor predeterminado\n"
        "  explain --date AAAA-MM-DD                 de dónde viene la clase del día: lo\n"
        "                                            guardado o el valor por defecto, el\n"
        "                                            cambio que lo puso y su origen, los\n"
        "                                            anteriores y lo que dicen los festivos\n"
        "Sesión (como el anfitrión):\n"
        "  --protocol local|http|https (local)  --server VALOR  --alias NOMBRE  --user CÓDIGO\n"
        "  --password-file FICHERO | --password-stdin   [--ca-file FICHERO]\n"
        "Calendario:\n"
        "  [--company N] [--initials BI] --type N [--working ind_labo|tip_dias]\n"
        "Salida: una tabla legible, o --json\n"
        "Festivos de las reglas incluidas, sin base de datos ni sesión:\n"
        "  qgncalen holidays --country CC [--region RR] --year AAAA [--json]\n"
        "                    [--holidays-dir CARPETA]   (o la variable QUORVA_HOLIDAYS_DIR)\n"
        "Festivos de un tipo de calendario, con la sesión y el calendario de arriba:\n"
        "  qgncalen holidays --type N --year AAAA [--years K] [--country CC [--region RR]\n"
        "                    [--local-rules]] [--apply [--fill-year]] [--json]\n"
        "  sin --apply muestra la vista previa; con --apply escribe las filas que no son\n"
        "  «manual» ni «sujeto a decreto», y con --fill-year completa los años\n"
        "Deshacer y restaurar, con la sesión de arriba:\n"
        "  qgncalen undo --change N [--json]           el día (o el nombre del tipo) vuelve a lo\n"
        "                                              que tenía antes de ese cambio (history)\n"
        "  qgncalen restore --type N --at \"AAAA-MM-DD HH:MM\" [--from AAAA-MM-DD --to "
        "AAAA-MM-DD]\n"
        "                   [--apply] [--json]         vista previa de los días como estaban en\n"
        "                                              ese momento; con --apply los restaura\n"
        "Suscripciones (enlaces iCalendar que un calendario lee solo), con la sesión de arriba:\n"
        "  qgncalen feed create --type N --name NOMBRE [--days holidays|rest|both]\n"
        "                       [--working-note] [--years-before K] [--years-after K] [--json]\n"
        "  qgncalen feed list [--type N] [--json]      las de la empresa, o las del tipo\n"
        "  qgncalen feed revoke --id N [--json]        el enlace deja de abrir la suscripción\n"
        "Cambios según se guardan, con la sesión y el calendario de arriba:\n"
        "  qgncalen watch --type N [--json]            una línea por cambio; termina con Ctrl-C\n"
        "                                              o cuando el servidor deja de responder\n");
}
