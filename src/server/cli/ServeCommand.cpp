/*
 * Starts the server from command-line words and, with --config, a JSON file, and keeps it running
 * until it is told to stop. Serve builds one ServerConfig for the application and one HttpOptions
 * for the HTTP front: ReadConfig fills them first, then the command line overrides them, and the
 * TLS files are checked on the merged result. One table of settings drives the file keys, the
 * flags and the list of options that take a value. The stop signals must be blocked before the
 * application opens, because threads inherit the mask of the thread that creates them. Bad input
 * is raised as std::runtime_error with a Spanish message.
 */
#include "server/cli/Cli.h"

#include "server/core/Application.h"
#include "server/core/common/Log.h"
#include "server/http/HttpFront.h"

#include <QString>
#include <QStringList>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <pthread.h>
#include <pwd.h>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qgn::server::cli {

namespace {

// Splits at the last colon, so an IPv6 host in brackets keeps its own: "[::1]:8470" gives host
// "[::1]" and port 8470. A missing colon or an empty host, as in ":8470", is refused.
void ParseListen(const std::string& listen, HttpOptions& options) {
    const std::size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        throw std::runtime_error("--listen espera DIRECCION:PUERTO, por ejemplo 127.0.0.1:8470.");
    }
    options.host = listen.substr(0, colon);
    try {
        options.port = std::stoi(listen.substr(colon + 1));
    } catch (const std::exception&) {
        throw std::runtime_error("El puerto de --listen no es un número.");
    }
    // Port 0 is accepted, which by socket convention asks the system for a free port; this is why
    // Serve logs the front's port and not this one.
    if (options.port < 0 || options.port > 65535) {
        throw std::runtime_error("El puerto de --listen debe estar entre 0 y 65535.");
    }
}

// An absent key gives an empty string, which callers treat as not set; a key that is present with
// another type, null included, is an error. The contains test has to come first, because
// operator[] on a const json object must not be used with a missing key.
std::string Member(const nlohmann::json& config, const char* name) {
    if (!config.contains(name)) {
        return {};
    }
    if (!config[name].is_string()) {
        throw std::runtime_error(std::string("En la configuración, ") + name +
                                 " debe ser un texto.");
    }
    return config[name].get<std::string>();
}

// The bounds of the front, each under its name in the configuration file and, for the ones an
// operator tunes most, on the command line too.
struct Setting {
    // Also the name used in Assign's error messages, even when the value came from the flag.
    const char* key;
    const char* flag; // nullptr: the file only
    // Exactly one of narrow and size is set in each row of the table, according to the type of the
    // field in HttpOptions; Assign picks its range check and its cast by which one it finds.
    int HttpOptions::*narrow = nullptr;
    std::size_t HttpOptions::*size = nullptr;
};

// Rows are filled by position, so a std::size_t field needs an explicit nullptr in the third place
// before its pointer in the fourth. A new row is enough to make a setting work in the file and, if
// it has a flag, on the command line, since ReadConfig, ValuedOptions and Serve all walk this
// table.
const Setting kSettings[] = {
    {"threads", "--threads", &HttpOptions::threads},
    {"login_threads", nullptr, &HttpOptions::loginThreads},
    {"io_threads", "--io-threads", &HttpOptions::ioThreads},
    {"max_connections", "--max-connections", &HttpOptions::maxConnections},
    {"max_connections_per_address", nullptr, &HttpOptions::maxConnectionsPerAddress},
    {"first_byte_timeout_seconds", nullptr, &HttpOptions::firstByteTimeoutSeconds},
    {"head_timeout_seconds", "--head-timeout", &HttpOptions::headTimeoutSeconds},
    {"body_timeout_seconds", "--body-timeout", &HttpOptions::bodyTimeoutSeconds},
    {"write_timeout_seconds", nullptr, &HttpOptions::writeTimeoutSeconds},
    {"keep_alive_seconds", "--keep-alive", &HttpOptions::keepAliveSeconds},
    {"max_head_bytes", nullptr, nullptr, &HttpOptions::maxHeaderBytes},
    {"max_head_lines", nullptr, nullptr, &HttpOptions::maxHeaderLines},
    {"max_body_bytes", nullptr, nullptr, &HttpOptions::maxBodyBytes},
    {"max_requests_per_connection", nullptr, &HttpOptions::maxRequestsPerConnection},
    {"max_reply_bytes_in_flight", nullptr, nullptr, &HttpOptions::maxReplyBytesInFlight},
    {"drain_seconds", "--drain-seconds", &HttpOptions::drainSeconds},
    {"refusal_log_seconds", nullptr, &HttpOptions::refusalLogSeconds},
};

// Out-of-range figures are left to the front, which names the setting and its range; here a
// figure only has to be a whole number that fits.
void Assign(const Setting& setting, long long value, HttpOptions& options) {
    if (setting.narrow) {
        // Checked on the long long before the cast, which would otherwise change the figure
        // silently: 3000000000 is above 2147483647 and is refused here.
        if (value < INT32_MIN || value > INT32_MAX) {
            throw std::runtime_error(std::string("El ajuste ") + setting.key +
                                     " está fuera de rango.");
        }
        options.*setting.narrow = static_cast<int>(value);
    } else if (setting.size) {
        // A negative figure cast to std::size_t would wrap round, -1 becoming the largest size
        // there is, and so turn a limit into no limit.
        if (value < 0) {
            throw std::runtime_error(std::string("El ajuste ") + setting.key +
                                     " no puede ser negativo.");
        }
        options.*setting.size = static_cast<std::size_t>(value);
    }
}

// {"listen": "H:P", "tls_cert": F, "tls_key": F, "threads": N, ...the bounds above...,
//  "databases": {"alias": "DSN", ...}, "trusted_proxies": ["10.0.0.5", "10.1.0.0/16", ...],
//  "holidays_dir": "FOLDER", "session_max_hours": N, "feed_requests_per_token": N,
//  "feed_requests_per_address": N, "change_waits_per_session": N, "change_waits_per_address": N}
void ReadConfig(const std::string& path, ServerConfig& config, HttpOptions& options) {
    // Fills both structures in place and throws at the first error, so after an exception they may
    // be half filled and must be dropped. Except for the TLS files and the holiday folder, which
    // are set to empty when absent, a missing optional key leaves the value the caller passed in.
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("No se pudo leer la configuración " + path + ".");
    }
    // The last argument turns parse exceptions off: malformed text yields a discarded value, so it
    // ends in the same message as valid JSON that is not an object.
    const nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        throw std::runtime_error("La configuración " + path + " no es un objeto JSON válido.");
    }
    if (!json.contains("databases") || !json["databases"].is_object() ||
        json["databases"].empty()) {
        throw std::runtime_error("La configuración debe nombrar sus bases de datos en "
                                 "«databases»: {\"alias\": \"DSN\"}.");
    }
    for (const auto& [alias, dsn] : json["databases"].items()) {
        if (!dsn.is_string()) {
            throw std::runtime_error("La base de datos " + alias + " debe ser un DSN de texto.");
        }
        config.databases[alias] = dsn.get<std::string>();
    }
    // Set only on this path: a server started with --db has the single alias "default" and leaves
    // this field at its initial value.
    config.aliasMustName = true;
    if (const std::string listen = Member(json, "listen"); !listen.empty()) {
        ParseListen(listen, options);
    }
    options.tlsCert = Member(json, "tls_cert");
    options.tlsKey = Member(json, "tls_key");
    config.holidayDir = Member(json, "holidays_dir");
    if (json.contains("trusted_proxies")) {
        const nlohmann::json& proxies = json["trusted_proxies"];
        if (!proxies.is_array()) {
            throw std::runtime_error("En la configuración, trusted_proxies debe ser una lista de "
                                     "direcciones.");
        }
        for (const nlohmann::json& proxy : proxies) {
            if (!proxy.is_string()) {
                throw std::runtime_error("En la configuración, cada proxy de confianza debe ser "
                                         "un texto.");
            }
            config.trustedProxies.push_back(proxy.get<std::string>());
        }
    }
    for (const Setting& setting : kSettings) {
        if (!json.contains(setting.key)) {
            continue;
        }
        // Checks the JSON type, not the value: 4 passes, while 4.0, "4" and true are refused.
        if (!json[setting.key].is_number_integer()) {
            throw std::runtime_error(std::string("En la configuración, ") + setting.key +
                                     " debe ser un número entero.");
        }
        Assign(setting, json[setting.key].get<long long>(), options);
    }
    if (json.contains("session_max_hours")) {
        const nlohmann::json& hours = json["session_max_hours"];
        // The type test must stay first, since get<long long> throws its own exception on a text
        // and the short circuit prevents that. The upper bound is 24 * 366 = 8784 hours, the
        // figure written out in the message; change both together.
        if (!hours.is_number_integer() || hours.get<long long>() < 1 ||
            hours.get<long long>() > 24 * 366) {
            throw std::runtime_error("En la configuración, session_max_hours debe ser un número "
                                     "entero de horas entre 1 y 8784.");
        }
        config.sessionMaxHours = static_cast<int>(hours.get<long long>());
    }
    // The feeds' shares and the change feed's waits are the core's, since the in-process
    // transport serves both too.
    for (const auto& [key, share] :
         {std::pair{"feed_requests_per_token", &ServerConfig::feedRequestsPerToken},
          std::pair{"feed_requests_per_address", &ServerConfig::feedRequestsPerAddress},
          std::pair{"change_waits_per_session", &ServerConfig::changeWaitsPerSession},
          std::pair{"change_waits_per_address", &ServerConfig::changeWaitsPerAddress}}) {
        // These keys have no flag and belong to ServerConfig, so they cannot be rows of kSettings,
        // whose pointers are to HttpOptions members.
        if (!json.contains(key)) {
            continue;
        }
        const nlohmann::json& value = json[key];
        if (!value.is_number_integer() || value.get<long long>() < 1 ||
            value.get<long long>() > 1000000) {
            throw std::runtime_error(std::string("En la configuración, ") + key +
                                     " debe ser un número entero entre 1 y 1000000.");
        }
        // The share is a pointer to an int member, and the range check above guarantees that the
        // figure fits one.
        config.*share = value.get<int>();
    }
}

// Tells Args which options are followed by a value. Flags in the table are added from it, so a new
// one needs no edit here; rows without a flag must be skipped, because building a std::string from
// nullptr is undefined.
std::set<std::string> ValuedOptions() {
    std::set<std::string> valued = {"--config",   "--db",      "--listen",
                                    "--tls-cert", "--tls-key", "--trusted-proxies"};
    for (const Setting& setting : kSettings) {
        if (setting.flag) {
            valued.insert(setting.flag);
        }
    }
    return valued;
}

// The service runs as a user of its own, and a key left readable by root only would otherwise
// fail deep in the TLS library with a message that names neither the file nor the user.
void CheckReadable(const std::string& path, const std::string& what) {
    // Really opens the file instead of looking at its mode, so the answer takes in the folders on
    // the path and whatever else the system applies to the effective user.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    // Kept at once, because getpwuid may overwrite errno before the message is built.
    const int error = errno;
    const passwd* user = ::getpwuid(::geteuid());
    // A process can run under a numeric id with no passwd entry, as happens in containers; the
    // number then stands in for the name.
    const std::string name = user ? user->pw_name : std::to_string(::geteuid());
    if (error == EACCES) {
        throw std::runtime_error(what + " " + path + " no se puede leer: el usuario «" + name +
                                 "», con el que corre el servidor, no tiene permiso de lectura. "
                                 "Dé el archivo a ese usuario (chown " +
                                 name + " " + path + ") y vuelva a empezar.");
    }
    throw std::runtime_error(what + " " + path + " no se puede leer como el usuario «" + name +
                             "»: " + std::strerror(error) + ".");
}

// As ssh does with its keys: a private key others can read is no longer private, and serving
// with it would hide that.
void CheckTlsFiles(const HttpOptions& options) {
    // True when just one of the two is given. Both empty means plain HTTP, and the function then
    // returns without touching any file.
    if (options.tlsCert.empty() != options.tlsKey.empty()) {
        throw std::runtime_error("Para HTTPS hacen falta los dos: --tls-cert y --tls-key.");
    }
    if (options.tlsKey.empty()) {
        return;
    }
    struct stat info {};
    if (::stat(options.tlsKey.c_str(), &info) != 0) {
        throw std::runtime_error("No se pudo leer la clave TLS " + options.tlsKey + ": " +
                                 std::strerror(errno) + ".");
    }
    // 077 covers every permission bit of group and others: 0640 & 077 is 040 and is refused, 0600
    // & 077 is 0 and passes. This comes before the read checks, so a key that is too open is
    // reported as such even when it can be read.
    if ((info.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(info.st_mode & 07777));
        throw std::runtime_error("La clave TLS " + options.tlsKey + " tiene permisos " + mode +
                                 ": otros usuarios pueden leerla. Déjela solo para su dueño "
                                 "(chmod 600 " +
                                 options.tlsKey + ") y vuelva a empezar.");
    }
    CheckReadable(options.tlsCert, "El certificado TLS");
    CheckReadable(options.tlsKey, "La clave TLS");
}

bool IsLoopback(const std::string& host) {
    // With a start position of 0, rfind can only match at the beginning, so this is a prefix test.
    // The result decides only whether Serve logs the clear-text warning.
    return host == "localhost" || host == "::1" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

} // namespace

// Reads the file through the same path as Serve, so a mistake in any other setting, such as a bad
// listen, raises here too even though only the databases are returned.
std::map<std::string, std::string> ConfiguredDatabases(const std::string& path) {
    ServerConfig config;
    HttpOptions options;
    ReadConfig(path, config, options);
    return config.databases;
}

int Serve(const std::vector<std::string>& words) {
    const Args args(words, {}, ValuedOptions());
    ServerConfig config;
    HttpOptions options;
    // Equal means both or neither was given; exactly one source of databases is required.
    if (args.Has("--config") == args.Has("--db")) {
        throw std::runtime_error("Indique --config FILE o bien --db DSN.");
    }
    if (args.Has("--config")) {
        ReadConfig(args.Required("--config"), config, options);
    } else {
        config.databases["default"] = args.Required("--db");
    }
    // From here on the command line is applied over the file, so these steps must follow
    // ReadConfig.
    if (args.Has("--listen")) {
        ParseListen(args.Required("--listen"), options);
    }
    // One flag is enough to take both paths from the command line, so a certificate given here is
    // never paired with a key from the file.
    if (args.Has("--tls-cert") || args.Has("--tls-key")) {
        options.tlsCert = args.Value("--tls-cert");
        options.tlsKey = args.Value("--tls-key");
    }
    for (const Setting& setting : kSettings) {
        if (setting.flag && args.Has(setting.flag)) {
            Assign(setting, args.Integer(setting.flag), options);
        }
    }
    if (args.Has("--trusted-proxies")) {
        // The flag replaces the list from the file and does not add to it.
        config.trustedProxies.clear();
        for (const QString& proxy : QString::fromStdString(args.Required("--trusted-proxies"))
                                        .split(',', Qt::SkipEmptyParts)) {
            config.trustedProxies.push_back(proxy.trimmed().toStdString());
        }
    }
    // One figure for both: the front refuses a longer body from its head, the core any body
    // that reaches it by another way.
    config.maxBodyBytes = options.maxBodyBytes;
    // Has to wait until both sources are merged, and comes before any database is opened.
    CheckTlsFiles(options);
    options.accessLog = &log::Stream();

    // The signals are taken by one thread with sigwait, so every other thread (the pool
    // included, which inherits this mask) leaves them alone.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    if (options.tlsCert.empty() && !IsLoopback(options.host)) {
        log::Line("aviso: se escucha en " + options.host +
                  " sin TLS; las contraseñas y los calendarios viajan en claro por la red. Use "
                  "--tls-cert y --tls-key, o escuche solo en 127.0.0.1.");
    }
    // Declared before the front, which is built on a reference to it: locals are destroyed in
    // reverse order, so the front goes first.
    std::unique_ptr<Application> app = Application::Open(config);
    HttpFront front(*app, options);
    log::Line("escuchando en " + options.host + ":" + std::to_string(front.Port()) +
              (options.tlsCert.empty() ? " (HTTP)" : " (HTTPS)"));

    // Holds a reference to front, so the thread must be joined before front goes out of scope; the
    // signal set is copied.
    std::thread waiter([&front, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        front.Stop();
    });
    // The main thread stays here while serving. A signal wakes the waiter, whose Stop ends this
    // call.
    const bool served = front.Run();
    // Wakes the waiter when serving ended for a reason other than a signal.
    pthread_kill(waiter.native_handle(), SIGTERM);
    // The join is needed on every normal exit, since destroying a std::thread that is still
    // joinable terminates the process.
    waiter.join();
    log::Line("detenido.");
    log::Flush(2000);
    return served ? 0 : 1;
}

} // namespace qgn::server::cli
