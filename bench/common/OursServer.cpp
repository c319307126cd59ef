/*
 * Finds the server executable, prepares databases with it and runs it as a child process under
 * measurement. Preparation and start-up both go through its command line: init, company add and
 * user add fill a fresh database, and serve then listens on it. The password file in the cache
 * folder ties the two together, because preparation registers the user with that password and
 * Login sends the same one to get a token.
 */
#include "OursServer.h"

#include "HttpLoad.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace qvbench {
namespace fs = std::filesystem;

std::string ServerExe() {
    const char* overridden = std::getenv("QV_SERVER_EXE");
    // A variable that is set but empty still wins over the built-in path, so the result is empty,
    // just as for a file that cannot be executed.
    const std::string exe = overridden != nullptr ? overridden : QV_SERVER_EXE;
    if (exe.empty() || ::access(exe.c_str(), X_OK) != 0) {
        return {};
    }
    return exe;
}

namespace {

std::string NewPassword() {
    if (sodium_init() < 0) {
        throw std::runtime_error("no se pudo iniciar libsodium");
    }
    unsigned char bytes[18];
    randombytes_buf(bytes, sizeof bytes);
    // Two hex digits per byte plus the terminating zero: 18 bytes give 36 characters in a buffer
    // of 37.
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

// Needs at least two elements in argv, since the failure message reads argv[1].
void MustRun(const std::vector<std::string>& argv, const std::string& stdinText = {}) {
    if (RunCommand(argv, stdinText) != 0) {
        throw std::runtime_error("falló: " + argv[1] + " " + (argv.size() > 2 ? argv[2] : ""));
    }
}

} // namespace

Credentials BenchCredentials() {
    const fs::path file = fs::path(CacheDir()) / "bench-password";
    if (!fs::exists(file)) {
        const std::string password = NewPassword();
        // O_EXCL makes the open fail if another process created the file after the check above, so
        // an existing password is not overwritten.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            throw std::runtime_error("no se pudo guardar la clave de la prueba");
        }
        const ssize_t written = ::write(fd, password.data(), password.size());
        ::close(fd);
        if (written != static_cast<ssize_t>(password.size())) {
            throw std::runtime_error("no se pudo guardar la clave de la prueba");
        }
    }
    std::ifstream in(file);
    std::string password;
    std::getline(in, password);
    return {"BENCH", password};
}

PrepareDatabase ServerPreparation(const DataSetSpec& dataSet) {
    // The set is captured by value because the returned function may run after the caller's
    // reference is gone.
    return [dataSet](const std::string& dsn) {
        const std::string exe = ServerExe();
        MustRun({exe, "init", "--db", dsn});
        std::string companies;
        for (int code = 1; code <= dataSet.companies; ++code) {
            MustRun({exe, "company", "add", "--db", dsn, "--code", std::to_string(code), "--name",
                     "EMPRESA " + std::to_string(code)});
            if (!companies.empty()) {
                companies += ',';
            }
            // Builds the list for --companies; three companies give "1,2,3".
            companies += std::to_string(code);
        }
        const Credentials credentials = BenchCredentials();
        // The password travels over stdin, which keeps it out of the process's argument list.
        MustRun({exe, "user", "add", "--db", dsn, "--user", credentials.user, "--password-stdin",
                 "--companies", companies},
                credentials.password + "\n");
    };
}

void BringUpToDate(const std::string& dsn) {
    const std::string exe = ServerExe();
    if (exe.empty()) {
        throw std::runtime_error("this build has no qgncalen-server");
    }
    if (RunCommand({exe, "init", "--db", dsn}, "", true) != 0) {
        throw std::runtime_error("qgncalen-server init could not bring " + dsn + " up to date");
    }
}

std::string EnsureServerSet(const DataSetSpec& dataSet) {
    const std::string path = EnsureSqliteSet(dataSet, "server", ServerPreparation(dataSet));
    BringUpToDate(path);
    return path;
}

OursServer::OursServer(const std::string& dsn) : port_(FreeLoopbackPort()) {
    BringUpToDate(dsn);
    const std::string exe = ServerExe();
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{exe, "serve", "--db", dsn, "--listen",
                                 "127.0.0.1:" + std::to_string(port_)},
        ServerCpus(), LogPath("qgncalen-server"));
    // Returning only once the port accepts connections lets Login follow at once; if this raises,
    // process_ is destroyed and the child stopped.
    WaitForPort(port_, 20.0, process_.get());
}

std::string OursServer::Login() {
    const Credentials credentials = BenchCredentials();
    HttpConnection connection(port_);
    const nlohmann::json body = {
        {"alias", "bench"}, {"user", credentials.user}, {"password", credentials.password}};
    const nlohmann::json reply = nlohmann::json::parse(connection.Post("/v1/session", body.dump()));
    return reply.at("token").get<std::string>();
}

} // namespace qvbench
