// The floor of the HTTP rows: the smallest keep-alive server that answers the month query on the
// same data, with what the measured server should have too (TCP_NODELAY, a pool sized to the
// clients, connections kept open).
//   qv-bench-floor-server --port N --threads N (--sqlite FILE | --pg CONNINFO)
#include "CalenData.h"
#include "PgFloor.h"
#include "SqliteFloor.h"

#include <QCoreApplication>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using nlohmann::json;
using qvbench::MonthKey;

struct Options {
    int port = 0;
    std::size_t threads = 16;
    std::string sqlite;
    std::string pg;
};

// Reads flag and value in pairs. An unknown flag is skipped together with its value, a last flag
// without a value is ignored, and a repeated flag keeps its last value.
Options Parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const std::string value = argv[i + 1];
        if (flag == "--port") {
            options.port = std::stoi(value);
        } else if (flag == "--threads") {
            options.threads = std::stoul(value);
        } else if (flag == "--sqlite") {
            options.sqlite = value;
        } else if (flag == "--pg") {
            options.pg = value;
        }
    }
    return options;
}

// The request carries the month's parameters the way a client of ours sends them.
MonthKey KeyOf(const json& body) {
    // Parameters may come in any order and unknown names are skipped; one that is absent leaves
    // its field as MonthKey sets it. A missing "params", "name" or "value" makes at() throw, which
    // the /month handler turns into a 500.
    MonthKey key;
    for (const json& param : body.at("params")) {
        const std::string name = param.at("name");
        const json& value = param.at("value");
        if (name == "PSM_COD_EMPR") {
            key.codEmpr = value.get<int>();
        } else if (name == "PST_INI_TIPC") {
            key.iniTipc = value.get<std::string>();
        } else if (name == "PSM_COD_TIPC") {
            key.codTipc = value.get<int>();
        } else if (name == "PDT_FEC_INIC") {
            // Only the date part is kept: "2024-03-01T00:00:00" is cut to "2024-03-01" before
            // parsing. Text that is not an ISO date gives a null QDate rather than an exception.
            key.from = QDate::fromString(
                QString::fromStdString(value.get<std::string>().substr(0, 10)), Qt::ISODate);
        } else if (name == "PDT_FEC_FINA") {
            key.to = QDate::fromString(
                QString::fromStdString(value.get<std::string>().substr(0, 10)), Qt::ISODate);
        }
    }
    return key;
}

// The column descriptions sent with every /month reply. They are constant, so main builds them
// once and no request pays for a lookup of the schema.
json Fields() {
    json fields = json::array();
    for (const char* name : {"cod_empr", "cod_tipc", "ini_tipc", "fec_cale", "tip_dias", "ind_labo",
                             "act_usua", "act_hora", "act_esta", "CAS_CONT"}) {
        fields.push_back(
            {{"name", name}, {"type", "string"}, {"size", 0}, {"required", true}, {"key", false}});
    }
    return fields;
}

// PostgreSQL is used when both databases are given. Each pool thread opens its own connection and
// prepared query on its first request and keeps them for later ones, since a connection may only
// be used by the thread that opened it. If opening throws, the pointer stays null and the thread's
// next request tries again.
json RunMonth(const Options& options, const MonthKey& key) {
    json rows = json::array();
    if (!options.pg.empty()) {
        thread_local std::unique_ptr<qvbench::PgMonthQuery> pg;
        if (!pg) {
            pg = std::make_unique<qvbench::PgMonthQuery>(options.pg);
        }
        pg->Run(key, &rows);
        return rows;
    }
    thread_local std::unique_ptr<qvbench::SqliteMonthQuery> sqlite;
    if (!sqlite) {
        sqlite = std::make_unique<qvbench::SqliteMonthQuery>(options.sqlite);
    }
    sqlite->Run(key, &rows);
    return rows;
}

} // namespace

int main(int argc, char** argv) {
    // Qt's SQL drivers are plug-ins, and loading them needs an application object to exist first.
    QCoreApplication app(argc, argv);
    const Options options = Parse(argc, argv);
    if (options.port <= 0 || (options.sqlite.empty() && options.pg.empty())) {
        std::fprintf(stderr, "uso: qv-bench-floor-server --port N [--threads N] "
                             "(--sqlite FILE | --pg CONNINFO)\n");
        return 2;
    }
    const json fields = Fields();
    httplib::Server server;
    server.set_tcp_nodelay(true);
    // The library closes a connection after this many requests, so the limit is set high enough
    // that reconnecting does not enter the timings.
    server.set_keep_alive_max_count(1000000);
    server.set_keep_alive_timeout(5);
    const std::size_t threads = options.threads;
    // A kept-open connection holds its pool thread until it closes, so with fewer threads than
    // clients some clients would wait. The server takes ownership of the pool returned here.
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // Answers without touching a database, which leaves just the cost of the HTTP exchange.
    server.Get("/empty", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    server.Post("/empty", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    // Capturing options and fields by reference works because listen blocks, so main's locals
    // outlive every request.
    server.Post("/month", [&](const httplib::Request& req, httplib::Response& res) {
        try {
            const json reply = {{"fields", fields},
                                {"rows", RunMonth(options, KeyOf(json::parse(req.body)))}};
            res.set_content(reply.dump(), "application/json");
        } catch (const std::exception& error) {
            // Bad JSON and database errors alike end here, so one failed request does not stop the
            // server.
            res.status = 500;
            res.set_content(
                json{{"error", {{"code", "internal"}, {"message", error.what()}}}}.dump(),
                "application/json");
        }
    });
    // Listens on loopback only, and returns false when the port cannot be bound.
    if (!server.listen("127.0.0.1", options.port)) {
        std::fprintf(stderr, "no se pudo escuchar en 127.0.0.1:%d\n", options.port);
        return 1;
    }
    return 0;
}
