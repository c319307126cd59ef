/*
 * Turns the host's arguments into a checked HostOptions, or into one Spanish message for the user.
 * Parsed words pass through three layers: the defaults of HostOptions, then the settings file,
 * then the command line, each overwriting the one before. The merged result is validated once, so
 * a conflict between the file and the command line is caught too. One name-to-field table serves
 * both sources, which keeps their names the same. The password stays out of the options and is
 * fetched by a separate call.
 */
#include "host/HostOptions.h"

#include "toolkit/options/OptionTable.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <iostream>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// Pairs an option's name with a pointer to its QString member, so a value can be stored by name
// without a branch for each option.
struct TextOption {
    const char* name;
    QString HostOptions::*field;
};

// password-stdin is absent because it is a bool and is handled apart. settings, help and version
// are absent too, so a settings file that contains them is rejected as having an unknown key.
const TextOption kOptions[] = {
    {"module", &HostOptions::modulePath}, {"protocol", &HostOptions::protocol},
    {"alias", &HostOptions::alias},       {"server", &HostOptions::server},
    {"user", &HostOptions::user},         {"password-file", &HostOptions::passwordFile},
    {"company", &HostOptions::company},   {"params", &HostOptions::params},
    {"client", &HostOptions::client},     {"screenshot", &HostOptions::screenshot},
    {"ca-file", &HostOptions::caFile},
};

// The match is exact and case-sensitive. The pointer refers to the static table, so it stays
// valid; nullptr means the name has no text field.
const TextOption* FindOption(const QString& name) {
    for (const TextOption& textOption : kOptions) {
        if (name == QLatin1String(textOption.name)) {
            return &textOption;
        }
    }
    return nullptr;
}

// The session's options, then the host's own; the settings file takes the same names.
const qv::OptionTable& HostTable() {
    // Built on the first call and then shared, so the returned reference stays valid for later
    // callers.
    static const qv::OptionTable table = [] {
        qv::OptionTable hostTable;
        hostTable.Add(qv::kSessionOptions)
            .Add({{"module", qv::OptionKind::Value},
                  {"params", qv::OptionKind::Value},
                  {"client", qv::OptionKind::Value},
                  {"screenshot", qv::OptionKind::Value},
                  {"settings", qv::OptionKind::Value},
                  {"help", qv::OptionKind::Stop, "-h"},
                  {"version", qv::OptionKind::Stop}});
        return hostTable;
    }();
    return table;
}

const QString kNoPasswordOnCommandLine = QStringLiteral(
    "la contraseña no se escribe en la línea de órdenes ni en el fichero de ajustes: use "
    "--password-file FICHERO o --password-stdin");

// UnknownOption leaves the switch for the final return, which also gives every path a message. The
// refused case does not repeat the typed word, which might hold the password.
QString CommandLineMessage(const qv::CommandError& error) {
    switch (error.fault) {
    case qv::CommandFault::RefusedOption:
        return kNoPasswordOnCommandLine;
    case qv::CommandFault::UnexpectedWord:
        return QStringLiteral("argumento inesperado «%1»").arg(error.word);
    case qv::CommandFault::MissingValue:
        return QStringLiteral("falta el valor de %1").arg(error.word);
    case qv::CommandFault::UnknownOption:
        break;
    }
    return QStringLiteral("opción desconocida «%1»; --help las muestra").arg(error.word);
}

// Settings are read first, so that the command line given afterwards overrides them.
std::optional<QString> ApplySettings(const QString& path, HostOptions& options) {
    // Checked first because QSettings treats a missing file as an empty one and reports no error.
    if (!QFileInfo(path).isReadable()) {
        return QStringLiteral("no se puede leer el fichero de ajustes «%1»").arg(path);
    }
    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        return QStringLiteral("el fichero de ajustes «%1» no es válido").arg(path);
    }
    // A key inside an INI section arrives as "section/key", so module= under [host] becomes
    // "host/module" and is reported as unknown. Keys under [General] arrive without a prefix.
    for (const QString& key : settings.allKeys()) {
        const qv::OptionEntry* entry = HostTable().Find(key);
        // Tested before the value is read, so a password written in the file ends in the
        // explanation and never reaches the options.
        if (entry != nullptr && entry->kind == qv::OptionKind::Refused) {
            return kNoPasswordOnCommandLine;
        }
        // toBool gives false for an empty text, "0" or "false", and true for other text.
        if (key == u"password-stdin") {
            options.passwordFromStdin = settings.value(key).toBool();
            continue;
        }
        const TextOption* textOption = FindOption(key);
        if (textOption == nullptr) {
            return QStringLiteral("ajuste desconocido «%1» en «%2»").arg(key, path);
        }
        options.*(textOption->field) = settings.value(key).toString();
    }
    return std::nullopt;
}

// Returns the first problem found, so the order of the checks decides which message the user sees.
std::optional<QString> Validate(const HostOptions& options) {
    if (options.modulePath.isEmpty()) {
        return QStringLiteral("falta --module RUTA del módulo que se carga");
    }
    const QStringList protocols{"local", "http", "https"};
    if (!protocols.contains(options.protocol)) {
        return QStringLiteral("protocolo «%1» desconocido: use local, http o https")
            .arg(options.protocol);
    }
    if (!options.passwordFile.isEmpty() && options.passwordFromStdin) {
        return QStringLiteral("use --password-file o --password-stdin, no los dos");
    }
    // A blank company counts as not given. " 12 " passes, while "0", "32768" and "12a" are
    // refused; the text itself is kept as typed.
    if (!options.company.trimmed().isEmpty()) {
        bool isNumber = false;
        const int company = options.company.trimmed().toInt(&isNumber);
        if (!isNumber || company < 1 || company > 32767) {
            return QStringLiteral("--company «%1» no es un código de empresa: use un número "
                                  "entre 1 y 32767")
                .arg(options.company);
        }
    }
    // Comes before the file check, so a wrong protocol is reported even when the certificate file
    // is also unreadable.
    if (!options.caFile.isEmpty() && options.protocol != u"https") {
        return QStringLiteral("--ca-file solo sirve con --protocol https");
    }
    if (!options.caFile.isEmpty() && !QFileInfo(options.caFile).isReadable()) {
        return QStringLiteral("no se puede leer la autoridad de certificación «%1» de --ca-file")
            .arg(options.caFile);
    }
    if (!options.screenshot.isEmpty() &&
        !options.screenshot.endsWith(u".png", Qt::CaseInsensitive)) {
        return QStringLiteral("la captura se escribe en PNG: --screenshot FICHERO.png");
    }
    return std::nullopt;
}

} // namespace

std::variant<HostOptions, QString> ReadOptions(const QStringList& args) {
    const auto read = qv::ReadCommandLine(args, HostTable());
    if (const qv::CommandError* error = std::get_if<qv::CommandError>(&read)) {
        return CommandLineMessage(*error);
    }
    const qv::CommandLine& line = std::get<qv::CommandLine>(read);
    HostOptions hostOptions;
    // Returns before settings and validation, so --help works without --module. The other fields
    // then hold only their defaults, and the caller must look at these two flags first.
    if (line.flags.contains(u"help"_s) || line.flags.contains(u"version"_s)) {
        hostOptions.help = line.flags.contains(u"help"_s);
        hostOptions.version = line.flags.contains(u"version"_s);
        return hostOptions;
    }
    if (line.Has(u"settings"_s)) {
        if (auto error = ApplySettings(line.Value(u"settings"_s), hostOptions)) {
            return *error;
        }
    }
    // The flag can only switch this on: a true value from the settings file stays when the command
    // line lacks it. Adding --password-file to such a file is therefore refused by Validate.
    hostOptions.passwordFromStdin =
        hostOptions.passwordFromStdin || line.flags.contains(u"password-stdin"_s);
    for (const TextOption& textOption : kOptions) {
        const QString name = QLatin1String(textOption.name);
        // An option not given leaves the field alone. With protocol=http in the file, --protocol
        // https gives https, no option gives http, and neither source gives "local".
        if (line.Has(name)) {
            hostOptions.*(textOption.field) = line.Value(name);
        }
    }
    if (auto error = Validate(hostOptions)) {
        return *error;
    }
    // Filled in last, so an empty client from either source also gets the default.
    if (hostOptions.client.isEmpty()) {
        hostOptions.client = DefaultClient();
    }
    return hostOptions;
}

// The module splits this text at ";" into version and date, so the version must not contain one.
QString DefaultClient() {
    return QStringLiteral("%1;%2").arg(QStringLiteral(QV_HOST_VERSION),
                                       QDate::currentDate().toString(Qt::ISODate));
}

// On failure the caller's password is left untouched.
std::optional<QString> ReadPassword(const HostOptions& options, QString& password) {
    QString line;
    if (!options.passwordFile.isEmpty()) {
        QFile file(options.passwordFile);
        if (!file.open(QIODevice::ReadOnly)) {
            return QStringLiteral("no se puede leer el fichero de la contraseña «%1»")
                .arg(options.passwordFile);
        }
        // An empty file yields an empty password, not an error.
        line = QString::fromUtf8(file.readLine());
    } else if (options.passwordFromStdin) {
        std::string input;
        // Fails when the input ends before any character; a blank line succeeds and gives an empty
        // password.
        if (!std::getline(std::cin, input)) {
            return QStringLiteral("no se recibió la contraseña por la entrada estándar");
        }
        line = QString::fromStdString(input);
    }
    // Handles both sources: "abc\r\n" from a file loses two characters, and getline leaves the
    // "\r" of such a line. Spaces are kept, since they may belong to the password.
    while (line.endsWith(u'\n') || line.endsWith(u'\r')) {
        line.chop(1);
    }
    password = line;
    return std::nullopt;
}

// The option names are written by hand here, so a change to the option tables needs the same
// change in this text.
QString HelpText() {
    return QStringLiteral(
        "Uso: quorva-host --module RUTA [--protocol local|http|https] [--alias NOMBRE]\n"
        "                 [--server VALOR] [--user CÓDIGO] [--password-file FICHERO | "
        "--password-stdin]\n"
        "                 [--company N] [--params \"INICIALES PROGRAMA TÍTULO\"]\n"
        "                 [--client \"VERSIÓN;FECHA\"] [--ca-file FICHERO.pem]\n"
        "                 [--screenshot FICHERO.png] [--settings FICHERO.ini] [--version]\n"
        "\n"
        "  local: --server es la base de datos (fichero SQLite o URI postgresql://).\n"
        "  http/https: --server es host:puerto de un qgncalen-server; --alias nombra la base.\n"
        "  --ca-file: con https, la autoridad que firmó el certificado del servidor, en lugar\n"
        "  de las del sistema (también QUORVA_CA_FILE).\n"
        "  --company: el código de la empresa con que se abre (de 1 a 32767, una de las del\n"
        "  usuario); sin él, la primera del usuario.\n"
        "  --params: tres palabras, las iniciales de los tipos de calendario, el código del\n"
        "  programa y su título entre comillas: \"BI QGnCalen Calendarios\" para los\n"
        "  calendarios laborales, \"BP QGnCalen \\\"Calendario de temporadas\\\"\" para los\n"
        "  de temporadas. Sin --params: BI, QGnCalen y Calendarios; una o dos palabras\n"
        "  no cambian nada.\n"
        "  --client: la versión y la fecha del cliente, separadas por «;» (por omisión, las de\n"
        "  este programa y hoy).\n"
        "  --screenshot escribe el módulo cargado en un PNG y termina (sin pantalla también).\n"
        "  --settings lee los mismos valores de un fichero INI (module=, protocol=, ...,\n"
        "  ca-file=, password-file=); la línea de órdenes manda sobre él.\n");
}

std::optional<QString> ParameterNotice(const QString& params) {
    // Only a string of three words or more sets the initials; the first is them.
    const QStringList words = params.simplified().split(u' ', Qt::SkipEmptyParts);
    // Fewer than three words change nothing in the module, so there is nothing to warn about: "XX
    // QGnCalen" gives no notice, "XX QGnCalen Calendarios" does. A first word that opens a
    // quotation is not judged as initials.
    if (words.size() < 3 || words[0].startsWith(u'"')) {
        return std::nullopt;
    }
    const QString& initials = words[0];
    // Case matters: "bi" gets the notice.
    if (initials == u"BI" || initials == u"BP") {
        return std::nullopt;
    }
    return QStringLiteral("aviso: las iniciales «%1» de --params no son de ningún calendario "
                          "conocido (BI, calendarios laborales; BP, de temporadas); el módulo "
                          "mostrará los tipos de calendario de esas iniciales, si los hay")
        .arg(initials);
}
