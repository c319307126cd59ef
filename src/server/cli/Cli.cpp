/*
 * Turns the words of a command line into one administrative action and an exit status. Run picks a
 * handler by the first word; the handler parses what follows its command words through Args, calls
 * the admin functions and prints the answer in Spanish. Handlers report mistakes by throwing, and
 * Run is the one place that turns an exception into a message and status 1, so a handler that
 * returns has already printed its result. Secrets take their own path: they are read from standard
 * input or generated, and reach disk through WriteSecretFile.
 */
#include "server/cli/Cli.h"

#include "server/core/Admin.h"
#include "server/core/access/Passwords.h"
#include "server/core/common/Log.h"
#include "server/core/storage/Dsn.h"

#include <QStringList>
#include <cstdio>
#include <fcntl.h>
#include <iomanip>
#include <iostream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace qgn::server::cli {

namespace {

// The help of each command, shown by «help ORDEN» and «ORDEN --help».
struct CommandHelp {
    // Compared with the typed word exactly, case included.
    const char* name;
    // Printed as it stands with nothing added after it, so each text has to end in a newline.
    const char* text;
};

// Feeds both the full usage, in this order, and the help of a single command. A new command needs
// an entry here as well as a branch in Run; with the branch alone it would work, but help would
// not know it.
const CommandHelp kHelp[] = {
    {"serve",
     "  qgncalen-server serve --config ARCHIVO | --db DSN [--listen 127.0.0.1:8470]\n"
     "                        [--tls-cert ARCHIVO --tls-key ARCHIVO] [--threads N]\n"
     "                        [--trusted-proxies DIRECCIÓN[/PREFIJO],...]\n"
     "    Sirve las bases de datos por HTTP (o HTTPS con --tls-cert y --tls-key; la clave solo\n"
     "    legible por su dueño). --listen toma 127.0.0.1:8470 si no se indica; una dirección\n"
     "    que no es local sin TLS se avisa al empezar. --threads: de 1 a 256 hilos.\n"
     "    La configuración es JSON: {\"listen\": \"DIRECCIÓN:PUERTO\", \"tls_cert\": ARCHIVO,\n"
     "    \"tls_key\": ARCHIVO, \"threads\": N, \"databases\": {\"ALIAS\": \"DSN\", ...}}.\n"
     "    Se detiene con SIGTERM.\n"},
    {"init",
     "  qgncalen-server init --db DSN [--demo] [--password-file ARCHIVO]\n"
     "    Crea el esquema o lo actualiza. Con --demo añade la empresa 1 y el usuario DEMO con\n"
     "    una contraseña nueva, que se guarda en ARCHIVO (por omisión, junto al archivo SQLite:\n"
     "    BASE.demo-password; con PostgreSQL, --password-file es obligatorio).\n"
     "  qgncalen-server init --config ARCHIVO\n"
     "    Crea o actualiza el esquema de cada base de datos de la configuración, con todas sus\n"
     "    filas (tras actualizar el paquete); nombra las que no pudo y termina con 1.\n"},
    {"company", "  qgncalen-server company add --db DSN --code N --name NOMBRE\n"
                "  qgncalen-server company list --db DSN [--json]\n"
                "    Código de 1 a 32767; nombre de 1 a 60 caracteres de ISO 8859-1.\n"},
    {"user",
     "  qgncalen-server user add --db DSN --user CÓDIGO --password-stdin [--audit] --companies "
     "1,2\n"
     "  qgncalen-server user passwd --db DSN --user CÓDIGO --password-stdin\n"
     "  qgncalen-server user disable|enable --db DSN --user CÓDIGO\n"
     "  qgncalen-server user grant|revoke --db DSN --user CÓDIGO --companies 1,2\n"
     "  qgncalen-server user list --db DSN [--json]\n"
     "  qgncalen-server user unlock --db DSN --user CÓDIGO\n"
     "    Código de 1 a 8 letras, cifras o «_»; la contraseña (8 caracteres o más, UTF-8) se\n"
     "    lee de la primera línea de la entrada estándar.\n"},
    {"address", "  qgncalen-server address unlock --db DSN --address DIRECCIÓN\n"},
    {"history",
     "  qgncalen-server history prune --db DSN --before AAAA-MM-DD\n"
     "    Borra el historial de cambios anotado antes de ese día (los de ese día se quedan) y\n"
     "    dice cuántos cambios borró.\n"},
    {"backup",
     "  qgncalen-server backup --db DSN --to ARCHIVO\n"
     "    Copia una base SQLite con la copia en línea de SQLite, también con el servidor\n"
     "    escribiendo; ARCHIVO no debe existir. Una base PostgreSQL se copia con pg_dump.\n"},
    {"help", "  qgncalen-server help [ORDEN]\n  qgncalen-server --version\n"},
};

const char* const kDsnHelp =
    "DSN: un archivo SQLite (o sqlite:RUTA) o postgresql://usuario@/base?host=/dir/socket\n";

// The stream is the caller's choice: standard output when the help was asked for, standard error
// when the command is missing, so a script capturing the output does not take the usage for a
// result.
void PrintUsage(std::ostream& out) {
    out << "Uso:\n";
    for (const CommandHelp& help : kHelp) {
        out << help.text;
    }
    out << kDsnHelp;
}

// Whether the words ask for the command's help; prints it when they do.
bool ShowsHelp(const std::string& command, const std::vector<std::string>& words) {
    // Looks at every word, not just the first, and runs before Args sees them. So "user add
    // --help" prints help although --db and --user are absent, and Args need not know --help,
    // which it would reject as an unknown option.
    for (const std::string& word : words) {
        if (word == "--help" || word == "-h") {
            for (const CommandHelp& help : kHelp) {
                if (command == help.name) {
                    std::cout << "Uso:\n" << help.text << kDsnHelp;
                }
            }
            return true;
        }
    }
    return false;
}

// Only the first word counts; later ones are ignored. An unknown name throws and so ends with
// status 1, whereas an unknown command given directly to Run ends with 2.
int Help(const std::vector<std::string>& words) {
    if (words.empty()) {
        PrintUsage(std::cout);
        return 0;
    }
    for (const CommandHelp& help : kHelp) {
        if (words[0] == help.name) {
            std::cout << "Uso:\n" << help.text << kDsnHelp;
            return 0;
        }
    }
    throw std::runtime_error("No hay ninguna orden «" + words[0] +
                             "»; «qgncalen-server help» las muestra.");
}

// Built from the parsed path rather than the DSN text: a path of /data/q.db gives
// /data/q.db.demo-password. Other engines have no file to sit beside, so the caller must name one.
std::string DefaultPasswordFile(const std::string& dsn) {
    const DsnTarget target = ParseDsn(dsn);
    if (target.engine != Engine::Sqlite) {
        throw std::runtime_error(
            "Con una base PostgreSQL indique dónde guardar la contraseña: --password-file F.");
    }
    return target.path.toStdString() + ".demo-password";
}

// Every database a configuration names, as after an upgrade of the package: one that cannot be
// brought up to date is named and the others are still done, so that one unreachable database
// does not leave the rest on the old schema.
int InitConfigured(const std::string& path) {
    int failed = 0;
    // The map hands the databases over in alias order. Reading the configuration is outside the
    // try below, so an unreadable file ends the whole command instead of counting as one failed
    // database.
    for (const auto& [alias, dsn] : ConfiguredDatabases(path)) {
        try {
            // The version is read back inside the same try, so a database whose version cannot be
            // read also counts as failed.
            admin::InitDatabase(dsn);
            std::cout << "Base de datos «" << alias << "» lista (esquema versión "
                      << admin::SchemaVersion(dsn) << ").\n";
        } catch (const std::exception& error) {
            ++failed;
            std::cerr << "qgncalen-server: la base de datos «" << alias
                      << "» no se pudo poner al día: " << error.what() << "\n";
        }
    }
    // One failure among several is enough for status 1, even though the others were brought up to
    // date.
    return failed == 0 ? 0 : 1;
}

// Works in three ways: every database of a configuration, one database with its schema only, or
// one database with the demonstration data. Combinations that mix them are refused before any
// database is touched.
int Init(const std::vector<std::string>& words) {
    const Args args(words, {"--demo"}, {"--db", "--password-file", "--config"});
    // Has is also true for an empty value, so --config "" enters this branch and is then refused
    // by Required instead of falling through to --db.
    if (args.Has("--config")) {
        if (args.Has("--db") || args.Has("--demo") || args.Has("--password-file")) {
            throw std::runtime_error("Con --config se ponen al día las bases de la "
                                     "configuración; no indique también --db, --demo ni "
                                     "--password-file.");
        }
        return InitConfigured(args.Required("--config"));
    }
    const std::string dsn = args.Required("--db");
    if (!args.Has("--demo")) {
        // Without --demo no password is generated, so a file for it is an error rather than an
        // option silently dropped.
        if (args.Has("--password-file")) {
            throw std::runtime_error("--password-file solo tiene sentido con --demo.");
        }
        admin::InitDatabase(dsn);
        std::cout << "Base de datos lista (esquema versión " << admin::SchemaVersion(dsn) << ").\n";
        return 0;
    }
    // Settled before a password is generated or the database changed, so a PostgreSQL DSN without
    // --password-file stops here with nothing altered.
    const std::string file =
        args.Has("--password-file") ? args.Required("--password-file") : DefaultPasswordFile(dsn);
    // The new password is on disk before the stored one changes: a file that cannot be
    // written leaves the old password working, and one written but not yet in place keeps
    // the previous file until the database has the new password.
    const std::string password = passwords::Generate();
    // Kept beside the final file so that the later rename stays within one directory and replaces
    // the old file in a single step. For q.db.demo-password the pending name is
    // q.db.demo-password.nuevo.
    const std::string pending = file + ".nuevo";
    WriteSecretFile(pending, password);
    std::string user;
    try {
        user = admin::SeedDemo(dsn, password);
    } catch (...) {
        ::unlink(pending.c_str());
        // The password was not accepted, so its pending file is removed and the original error
        // goes on to Run; a file already at the final name has not been touched.
        throw;
    }
    // By now the database has the new password, so the pending file holds the only readable copy.
    // It is therefore kept on failure, and the message says where to find it.
    if (::rename(pending.c_str(), file.c_str()) != 0) {
        throw std::runtime_error("La contraseña nueva del usuario " + user +
                                 " ya está en uso, pero no se pudo dejar en " + file +
                                 "; está en " + pending + ".");
    }
    std::cout << "Base de datos lista con la empresa de demostración 1. La contraseña del "
                 "usuario "
              << user << " está en " << file << ".\n";
    return 0;
}

// Texts of the JSON answers are UTF-8, as the names are stored.
int ListCompanies(const Args& args) {
    const auto rows = admin::ListCompanies(args.Required("--db"));
    if (args.Has("--json")) {
        nlohmann::json list = nlohmann::json::array();
        for (const admin::CompanyRow& row : rows) {
            list.push_back({{"code", row.code}, {"name", row.name}});
        }
        std::cout << list.dump(2) << "\n";
        return 0;
    }
    std::cout << "EMPRESA  NOMBRE\n";
    for (const admin::CompanyRow& row : rows) {
        // Seven columns and two spaces put the name at column 9, under NOMBRE in the heading. A
        // code of up to 32767 has five digits and fits.
        std::cout << std::left << std::setw(7) << row.code << "  " << row.name << "\n";
    }
    return 0;
}

int Company(const std::vector<std::string>& words) {
    const std::string verb = words.empty() ? std::string() : words[0];
    // An empty command line gives an empty verb and is refused here too, which is what makes
    // words.begin() + 1 valid below.
    if (verb != "add" && verb != "list") {
        throw std::runtime_error("Orden de empresa desconocida; se espera «company add» o "
                                 "«company list».");
    }
    if (verb == "list") {
        // Each verb has its own set of options, so --json is refused with add, and --code or
        // --name with list.
        return ListCompanies(Args({words.begin() + 1, words.end()}, {"--json"}, {"--db"}));
    }
    const Args args({words.begin() + 1, words.end()}, {}, {"--db", "--code", "--name"});
    admin::AddCompany(args.Required("--db"), args.Integer("--code"), args.Required("--name"));
    // The number is parsed again rather than echoed, so a code typed as 007 is reported as 7.
    std::cout << "Empresa " << args.Integer("--code") << " creada.\n";
    return 0;
}

// The flag carries no value; it makes the operator state that the password comes by standard
// input. Without it the command fails at once instead of waiting for input that nobody knows is
// expected.
std::string PasswordFrom(const Args& args) {
    if (!args.Has("--password-stdin")) {
        throw std::runtime_error("La contraseña se lee de la entrada estándar: --password-stdin.");
    }
    return ReadPasswordFromStdin();
}

// Joins with commas and no spaces, the form --companies takes: {1, 2} gives "1,2", and an empty
// list gives an empty text.
std::string Codes(const std::vector<int>& companies) {
    std::string text;
    for (int company : companies) {
        if (!text.empty()) {
            text += ',';
        }
        text += std::to_string(company);
    }
    return text;
}

int ListUsers(const Args& args) {
    const auto rows = admin::ListUsers(args.Required("--db"));
    if (args.Has("--json")) {
        nlohmann::json list = nlohmann::json::array();
        for (const admin::UserRow& row : rows) {
            list.push_back({{"user", row.code},
                            {"audit", row.audit},
                            {"active", row.active},
                            {"companies", row.companies}});
        }
        std::cout << list.dump(2) << "\n";
        return 0;
    }
    std::cout << "USUARIO   ACTIVO  AUDITOR  EMPRESAS\n";
    for (const admin::UserRow& row : rows) {
        // setw counts bytes, and "sí" takes three in UTF-8 but shows as two characters. Padded to
        // 6 it fills only 5 columns, so it gets three spaces after it where "no" gets two; both
        // then end at the same column. The audit column does the same with a width of 7.
        std::cout << std::left << std::setw(8) << row.code << "  " << std::setw(6)
                  << (row.active ? "sí" : "no") << (row.active ? "   " : "  ") << std::setw(7)
                  << (row.audit ? "sí" : "no") << (row.audit ? "   " : "  ") << Codes(row.companies)
                  << "\n";
    }
    return 0;
}

int User(const std::vector<std::string>& words) {
    if (words.empty()) {
        throw std::runtime_error("Falta la orden de usuario: add, passwd, disable, enable, "
                                 "grant, revoke, unlock o list.");
    }
    const std::string verb = words[0];
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    // Handled before the shared parsing because a listing concerns no single user and must not
    // require --user.
    if (verb == "list") {
        return ListUsers(Args(rest, {"--json"}, {"--db"}));
    }
    // One option set serves all the remaining verbs. It is parsed before the verb is checked, so
    // an unknown verb without --db is reported as a missing option first.
    const Args args(rest, {"--password-stdin", "--audit"}, {"--db", "--user", "--companies"});
    const std::string dsn = args.Required("--db");
    const std::string user = args.Required("--user");
    // Only disable, enable, grant and revoke report whether they altered something. add and passwd
    // leave this true, so they answer "hecho" whenever they return without an exception.
    bool changed = true;
    if (verb == "add") {
        // The arguments may be evaluated in any order, but all of them before the call: a missing
        // password or a malformed company list stops the command before AddUser starts.
        admin::AddUser(dsn, user, PasswordFrom(args), args.Has("--audit"), args.Companies());
    } else if (verb == "passwd") {
        admin::SetPassword(dsn, user, PasswordFrom(args));
    } else if (verb == "disable") {
        changed = admin::DisableUser(dsn, user);
    } else if (verb == "enable") {
        changed = admin::EnableUser(dsn, user);
    } else if (verb == "grant") {
        changed = admin::Grant(dsn, user, args.Companies());
    } else if (verb == "revoke") {
        changed = admin::Revoke(dsn, user, args.Companies());
    } else if (verb == "unlock") {
        // Answers with a count instead of done or nothing to change, so it returns before the
        // common message. A count of 0 is a normal result and prints "0 registros".
        const int cleared = admin::UnlockUser(dsn, user);
        std::cout << "Usuario " << admin::NormaliseUserCode(user) << ": " << cleared
                  << (cleared == 1 ? " registro" : " registros")
                  << " de intentos fallidos borrados.\n";
        return 0;
    } else {
        throw std::runtime_error("Orden de usuario desconocida: " + verb + ".");
    }
    std::cout << "Usuario " << admin::NormaliseUserCode(user)
              << (changed ? ": hecho.\n" : ": no había nada que cambiar.\n");
    return 0;
}

int BackupCommand(const std::vector<std::string>& words) {
    const Args args(words, {}, {"--db", "--to"});
    const std::string to = args.Required("--to");
    admin::Backup(args.Required("--db"), to);
    std::cout << "Copia hecha en " << to << ".\n";
    return 0;
}

int Address(const std::vector<std::string>& words) {
    // The emptiness test must come first, since words[0] does not exist in an empty list.
    if (words.empty() || words[0] != "unlock") {
        throw std::runtime_error("Orden de dirección desconocida; se espera «address unlock».");
    }
    const Args args({words.begin() + 1, words.end()}, {}, {"--db", "--address"});
    const std::string address = args.Required("--address");
    const int cleared = admin::UnlockAddress(args.Required("--db"), address);
    std::cout << "Dirección " << address << ": " << cleared
              << (cleared == 1 ? " registro" : " registros") << " de intentos fallidos borrados.\n";
    return 0;
}

int History(const std::vector<std::string>& words) {
    if (words.empty() || words[0] != "prune") {
        throw std::runtime_error("Orden de historial desconocida; se espera «history prune».");
    }
    const Args args({words.begin() + 1, words.end()}, {}, {"--db", "--before"});
    const std::string before = args.Required("--before");
    // The date travels as the text that was typed; its format is not checked at this level.
    const int removed = admin::PruneHistory(args.Required("--db"), before);
    std::cout << "Historial anterior al " << before << ": " << removed
              << (removed == 1 ? " cambio borrado" : " cambios borrados") << ".\n";
    return 0;
}

} // namespace

Args::Args(const std::vector<std::string>& words, const std::set<std::string>& flags,
           const std::set<std::string>& valued) {
    // Walks the words once. With --json as a flag and --db as valued, "--db x --json" stores x
    // under --db, skips it, then records the flag. Anything else in option position, a loose word
    // included, is refused.
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (flags.count(word)) {
            m_flags.insert(word);
            continue;
        }
        if (!valued.count(word)) {
            throw std::runtime_error("Opción desconocida: " + word + ".");
        }
        // Only the absence of a next word is an error. A next word that looks like an option is
        // still taken as the value, so "--db --json" stores "--json" under --db.
        if (i + 1 >= words.size()) {
            throw std::runtime_error("Falta el valor de " + word + ".");
        }
        // The increment consumes the value, so the loop does not read it as an option. word still
        // refers to the option's own element, and a repeated option keeps its last value.
        m_values[word] = words[++i];
    }
}

bool Args::Has(const std::string& name) const {
    // Tells whether the option was given, not whether its value is usable: an empty value counts
    // as present here and as missing in Required.
    return m_flags.count(name) > 0 || m_values.count(name) > 0;
}

std::string Args::Required(const std::string& name) const {
    const auto found = m_values.find(name);
    if (found == m_values.end() || found->second.empty()) {
        throw std::runtime_error("Falta la opción " + name + ".");
    }
    return found->second;
}

std::string Args::Value(const std::string& name, const std::string& fallback) const {
    const auto found = m_values.find(name);
    // The fallback covers only an option that was not given; one given with an empty value returns
    // that empty text.
    return found == m_values.end() ? fallback : found->second;
}

// Text that is not a number and numbers beyond the range of int, such as 2147483648, both fail
// with the same message. A missing option is reported by Required first. Limits such as 1 to 32767
// are not applied here.
int Args::Integer(const std::string& name) const {
    bool ok = false;
    const int value = QString::fromStdString(Required(name)).toInt(&ok);
    if (!ok) {
        throw std::runtime_error("El valor de " + name + " debe ser un número entero.");
    }
    return value;
}

std::vector<int> Args::Companies() const {
    std::vector<int> companies;
    // Empty parts are skipped and blanks around a number trimmed, so "1,, 2" gives 1 and 2. A part
    // made only of blanks is not empty to split and fails as a number. Order and duplicates are
    // kept, and "," alone yields an empty list.
    for (const QString& part :
         QString::fromStdString(Required("--companies")).split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int code = part.trimmed().toInt(&ok);
        if (!ok) {
            throw std::runtime_error("--companies espera códigos de empresa separados por comas.");
        }
        companies.push_back(code);
    }
    return companies;
}

std::string ReadPasswordFromStdin() {
    std::string line;
    // Fails only when nothing at all can be read. A last line without a newline is accepted, and a
    // blank line returns an empty password, since length is not judged here.
    if (!std::getline(std::cin, line)) {
        throw std::runtime_error("No se pudo leer la contraseña de la entrada estándar.");
    }
    // getline has already removed the newline; this drops the carriage return of a CRLF line,
    // which would otherwise become part of the password. Spaces are kept.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.pop_back();
    }
    return line;
}

void WriteSecretFile(const std::string& path, const std::string& secret) {
    // Created 0600 from the start, so the secret is never readable by others even for a moment;
    // O_NOFOLLOW keeps a planted link from redirecting it.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Also reached when the last component of the path is a symbolic link, because of O_NOFOLLOW.
    // An existing regular file is accepted and emptied.
    if (fd < 0) {
        throw std::runtime_error("No se pudo crear el archivo " + path + ".");
    }
    // The steps stop at the first failure. The mode given to open applies only to a file it
    // creates, so fchmod narrows an existing one before the secret goes in. A short write counts
    // as failure, and fsync makes the content durable before Init goes on to change the stored
    // password.
    const bool ok =
        ::fchmod(fd, 0600) == 0 &&
        ::write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size()) &&
        ::fsync(fd) == 0;
    ::close(fd);
    // Tested after the close, so the descriptor is released on failure too.
    if (!ok) {
        throw std::runtime_error("No se pudo escribir el archivo " + path + ".");
    }
}

int Run(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    // Status 2 marks a command line that names no known command; status 1 is left for a command
    // that was recognised and failed.
    if (words.empty()) {
        PrintUsage(std::cerr);
        return 2;
    }
    if (words[0] == "--help" || words[0] == "-h") {
        PrintUsage(std::cout);
        return 0;
    }
    if (words[0] == "--version") {
        std::cout << "qgncalen-server " << QGN_VERSION << "\n";
        return 0;
    }
    const std::string command = words[0];
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    try {
        if (command == "help") {
            return Help(rest);
        }
        // Has to come before the dispatch, so that asking for help never starts the command
        // itself.
        if (ShowsHelp(command, rest)) {
            return 0;
        }
        if (command == "serve") {
            return Serve(rest);
        }
        if (command == "init") {
            return Init(rest);
        }
        if (command == "company") {
            return Company(rest);
        }
        if (command == "user") {
            return User(rest);
        }
        if (command == "address") {
            return Address(rest);
        }
        if (command == "history") {
            return History(rest);
        }
        if (command == "backup") {
            return BackupCommand(rest);
        }
        // The mistake and where the help is, rather than the whole usage over the mistake.
        std::cerr << "qgncalen-server: orden desconocida: " << command << "\n"
                  << "qgncalen-server --help muestra las órdenes y sus opciones.\n";
        return 2;
    } catch (const std::exception& error) {
        // A serving server's words are log lines, time-stamped; an administration command
        // answers the operator at the terminal.
        if (command == "serve") {
            log::Line(error.what());
        } else {
            std::cerr << "qgncalen-server: " << error.what() << "\n";
        }
        return 1;
    }
}

} // namespace qgn::server::cli
