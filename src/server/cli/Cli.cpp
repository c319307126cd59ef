#include "Cli.h"

#include "Admin.h"

#include <QStringList>
#include <fcntl.h>
#include <iostream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace qgn::server::cli {

namespace {

const char* const kUsage =
    "Uso:\n"
    "  qgncalen-server serve --config FILE | --db DSN [--listen 127.0.0.1:8470]\n"
    "                        [--tls-cert F --tls-key F] [--threads N]\n"
    "                        [--trusted-proxies DIRECCION[/PREFIJO],...]\n"
    "  qgncalen-server init --db DSN [--demo] [--password-file F]\n"
    "  qgncalen-server company add --db DSN --code N --name NOMBRE\n"
    "  qgncalen-server user add --db DSN --user CODIGO --password-stdin [--audit] --companies 1,2\n"
    "  qgncalen-server user passwd --db DSN --user CODIGO --password-stdin\n"
    "  qgncalen-server user disable|enable --db DSN --user CODIGO\n"
    "  qgncalen-server user grant|revoke --db DSN --user CODIGO --companies 1,2\n"
    "  qgncalen-server user unlock --db DSN --user CODIGO\n"
    "  qgncalen-server address unlock --db DSN --address DIRECCION\n"
    "DSN: un archivo SQLite (o sqlite:RUTA) o postgresql://usuario@/base?host=/dir/socket\n";

bool IsSqlitePath(const std::string& dsn) {
    return dsn.rfind("postgres", 0) != 0;
}

std::string DefaultPasswordFile(const std::string& dsn) {
    if (!IsSqlitePath(dsn)) {
        throw std::runtime_error(
            "Con una base PostgreSQL indique dónde guardar la contraseña: --password-file F.");
    }
    std::string path = dsn.rfind("sqlite:", 0) == 0 ? dsn.substr(7) : dsn;
    return path + ".demo-password";
}

int Init(const std::vector<std::string>& words) {
    const Args args(words, {"--demo"}, {"--db", "--password-file"});
    const std::string dsn = args.Required("--db");
    if (!args.Has("--demo")) {
        if (args.Has("--password-file")) {
            throw std::runtime_error("--password-file solo tiene sentido con --demo.");
        }
        admin::InitDatabase(dsn);
        std::cout << "Base de datos lista (esquema versión " << admin::SchemaVersion(dsn) << ").\n";
        return 0;
    }
    const std::string file = args.Value("--password-file", DefaultPasswordFile(dsn));
    const admin::DemoResult demo = admin::SeedDemo(dsn);
    WriteSecretFile(file, demo.password);
    std::cout << "Base de datos lista con la empresa de demostración 1. La contraseña del "
                 "usuario "
              << demo.user << " está en " << file << ".\n";
    return 0;
}

int Company(const std::vector<std::string>& words) {
    if (words.empty() || words[0] != "add") {
        throw std::runtime_error("Orden de empresa desconocida; se espera «company add».");
    }
    const Args args({words.begin() + 1, words.end()}, {}, {"--db", "--code", "--name"});
    admin::AddCompany(args.Required("--db"), args.Integer("--code"), args.Required("--name"));
    std::cout << "Empresa " << args.Integer("--code") << " creada.\n";
    return 0;
}

std::string PasswordFrom(const Args& args) {
    if (!args.Has("--password-stdin")) {
        throw std::runtime_error("La contraseña se lee de la entrada estándar: --password-stdin.");
    }
    return ReadPasswordFromStdin();
}

int User(const std::vector<std::string>& words) {
    if (words.empty()) {
        throw std::runtime_error("Falta la orden de usuario: add, passwd, disable, enable, "
                                 "grant, revoke o unlock.");
    }
    const std::string verb = words[0];
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    const Args args(rest, {"--password-stdin", "--audit"}, {"--db", "--user", "--companies"});
    const std::string dsn = args.Required("--db");
    const std::string user = args.Required("--user");
    if (verb == "add") {
        admin::AddUser(dsn, user, PasswordFrom(args), args.Has("--audit"), args.Companies());
    } else if (verb == "passwd") {
        admin::SetPassword(dsn, user, PasswordFrom(args));
    } else if (verb == "disable") {
        admin::DisableUser(dsn, user);
    } else if (verb == "enable") {
        admin::EnableUser(dsn, user);
    } else if (verb == "grant") {
        admin::Grant(dsn, user, args.Companies());
    } else if (verb == "revoke") {
        admin::Revoke(dsn, user, args.Companies());
    } else if (verb == "unlock") {
        const int cleared = admin::UnlockUser(dsn, user);
        std::cout << "Usuario " << admin::NormaliseUserCode(user) << ": " << cleared
                  << (cleared == 1 ? " registro" : " registros")
                  << " de intentos fallidos borrados.\n";
        return 0;
    } else {
        throw std::runtime_error("Orden de usuario desconocida: " + verb + ".");
    }
    std::cout << "Usuario " << admin::NormaliseUserCode(user) << ": hecho.\n";
    return 0;
}

int Address(const std::vector<std::string>& words) {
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

} // namespace

Args::Args(const std::vector<std::string>& words, const std::set<std::string>& flags,
           const std::set<std::string>& valued) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (flags.count(word)) {
            m_flags.insert(word);
            continue;
        }
        if (!valued.count(word)) {
            throw std::runtime_error("Opción desconocida: " + word + ".");
        }
        if (i + 1 >= words.size()) {
            throw std::runtime_error("Falta el valor de " + word + ".");
        }
        m_values[word] = words[++i];
    }
}

bool Args::Has(const std::string& name) const {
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
    return found == m_values.end() ? fallback : found->second;
}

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
    if (!std::getline(std::cin, line)) {
        throw std::runtime_error("No se pudo leer la contraseña de la entrada estándar.");
    }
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
    if (fd < 0) {
        throw std::runtime_error("No se pudo crear el archivo " + path + ".");
    }
    const bool ok =
        ::fchmod(fd, 0600) == 0 &&
        ::write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size()) &&
        ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        throw std::runtime_error("No se pudo escribir el archivo " + path + ".");
    }
}

int Run(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty() || words[0] == "--help" || words[0] == "-h") {
        std::cout << kUsage;
        return words.empty() ? 2 : 0;
    }
    const std::string command = words[0];
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    try {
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
        std::cerr << "qgncalen-server: orden desconocida: " << command << "\n" << kUsage;
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "qgncalen-server: " << error.what() << "\n";
        return 1;
    }
}

} // namespace qgn::server::cli
