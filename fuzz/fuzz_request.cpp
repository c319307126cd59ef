// Request decoding: the input's first byte picks a path, the rest is the body, handed to
// Application::Handle with a logged-in session on a SQLite database in a temporary folder. Any
// answer is fine; a server error (500) is a fault, since every bad body is the client's.
#include "FuzzSupport.h"
#include "server/core/Admin.h"
#include "server/core/Application.h"

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

namespace {

using namespace qgn::server;

// The login itself is left out: each one hashes a password on purpose slowly, which would
// leave the fuzzer a handful of runs a second.
const char* const kPaths[] = {
    "/v1/providers/DtsPGnTipca/records",
    "/v1/providers/DtsPGnCalen/records",
    "/v1/providers/DtsPMaxCodTipc/records",
    "/v1/providers/DtsPQBE/records",
    "/v1/providers/DtsPGnTipca/apply",
    "/v1/providers/DtsPGnCalen/apply",
    "/v1/methods/EjecutarSQL",
    "/v1/methods/BuscarFechaServidor",
    "/v1/workdays/days",
    "/v1/workdays/count",
    "/v1/workdays/add",
    "/v1/workdays/next",
    "/v1/workdays/prev",
};
constexpr std::size_t kPathCount = sizeof kPaths / sizeof kPaths[0];

struct Served {
    QTemporaryDir dir;
    std::unique_ptr<Application> app;
    std::string authorization;
};

Served& Server() {
    static Served* served = [] {
        auto* s = new Served;
        if (!s->dir.isValid()) {
            std::fprintf(stderr, "no se pudo crear la carpeta temporal\n");
            std::abort();
        }
        const std::string dsn = s->dir.filePath("fuzz.db").toStdString();
        admin::InitDatabase(dsn);
        admin::AddCompany(dsn, 1, "UNO");
        admin::AddCompany(dsn, 2, "DOS");
        admin::AddUser(dsn, "USU1", "clave-de-fuzz-1", false, {1});
        ServerConfig config;
        config.databases["default"] = dsn;
        config.loginFailureDelayMs = 0;
        s->app = Application::Open(config);
        const Response login =
            s->app->Handle({"POST", "/v1/session",
                            R"({"user":"USU1","password":"clave-de-fuzz-1"})", "", "fuzz", ""});
        const auto body = nlohmann::json::parse(login.body, nullptr, false);
        if (login.status != 200 || !body.is_object() || !body.contains("token")) {
            std::fprintf(stderr, "el login de fuzzing falló: %s\n", login.body.c_str());
            std::abort();
        }
        s->authorization = "Bearer " + body["token"].get<std::string>();
        return s;
    }();
    return *served;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    Served& served = Server();
    Request request;
    request.method = "POST";
    request.path = kPaths[data[0] % kPathCount];
    request.body = qgn::fuzz::Bytes(data + 1, size - 1);
    request.authorization = served.authorization;
    request.peer = "fuzz";
    const Response response = served.app->Handle(request);
    if (response.status >= 500) {
        std::fprintf(stderr, "%d en %s: %s\n", response.status, request.path.c_str(),
                     response.body.c_str());
        std::abort();
    }
    return 0;
}
