// The floor of the HTTP rows: the smallest keep-alive server that answers the month query on the
// same data, with what the measured server should have too (TCP_NODELAY, a pool sized to the
// clients, connections kept open). On SQLite it also saves a day: one committed insert per
// request, with the server's journal and sync mode.
//   qv-bench-floor-server --port N --threads N (--sqlite FILE | --pg CONNINFO)
#include "CalenData.h"
#include "PgFloor.h"
#include "SqliteFloor.h"

#include <QCoreApplication>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

using nlohmann::json;
using qvbench::MonthKey;

// Port 0 and the two empty strings stand for "not given", which main refuses. When both databases
// are given, the month query goes to PostgreSQL, while the saves still go to the SQLite file.
struct Options {
    int port = 0;
    std::size_t threads = 16;
    std::string sqlite;
    std::string pg;
};

// Arguments are read as flag and value pairs, so a last flag without a value is left unread:
// "--port 8080 --threads" gives port 8080 and keeps 16 threads. An unknown flag is skipped
// together with its value.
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
    MonthKey key;
    // A missing "params", "name" or "value" throws here, and the /month handler turns that into a
    // 500. Parameters may come in any order; unknown names are ignored, and one that is absent
    // leaves its field of the key as constructed.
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
            // Only the date part is read: "2024-01-31T00:00:00" is cut to "2024-01-31". A text
            // that is no ISO date gives an invalid QDate and does not throw.
            key.from = QDate::fromString(
                QString::fromStdString(value.get<std::string>().substr(0, 10)), Qt::ISODate);
        } else if (name == "PDT_FEC_FINA") {
            key.to = QDate::fromString(
                QString::fromStdString(value.get<std::string>().substr(0, 10)), Qt::ISODate);
        }
    }
    return key;
}

// Every column is declared as a required string, whatever it holds. The list does not depend on
// the request, so main builds it once and copies it into each reply.
json Fields() {
    json fields = json::array();
    for (const char* name : {"cod_empr", "cod_tipc", "ini_tipc", "fec_cale", "tip_dias", "ind_labo",
                             "act_usua", "act_hora", "act_esta", "CAS_CONT"}) {
        fields.push_back(
            {{"name", name}, {"type", "string"}, {"size", 0}, {"required", true}, {"key", false}});
    }
    return fields;
}

json RunMonth(const Options& options, const MonthKey& key) {
    json rows = json::array();
    if (!options.pg.empty()) {
        // One query object per pool thread, made at that thread's first request and kept for later
        // ones, so threads share none and need no lock here. If the constructor throws, the
        // pointer stays null and the thread's next request tries again.
        thread_local std::unique_ptr<qvbench::PgMonthQuery> pg;
        if (!pg) {
            pg = std::make_unique<qvbench::PgMonthQuery>(options.pg);
        }
        pg->Run(key, &rows);
        return rows;
    }
    // These objects are separate from the connection that DaySaver holds, so a month read does not
    // queue behind the saves' tickets.
    thread_local std::unique_ptr<qvbench::SqliteMonthQuery> sqlite;
    if (!sqlite) {
        sqlite = std::make_unique<qvbench::SqliteMonthQuery>(options.sqlite);
    }
    sqlite->Run(key, &rows);
    return rows;
}

// The insert of one day through SQLite's own calls, on one connection that every request shares,
// handed out in arrival order (a plain mutex lets one saver starve the others): the funnel a
// sound server puts its single-row changes through, with nothing of its own around the insert.
class DaySaver {
public:
    explicit DaySaver(const std::string& path) {
        // Without SQLITE_OPEN_CREATE a missing file is an error and not a new empty database.
        // NOMUTEX turns off SQLite's own locking of the connection, which leaves it to Save to let
        // in one thread at a time.
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            throw std::runtime_error("no se pudo abrir " + path + ": " + sqlite3_errmsg(db_));
        }
        sqlite3_busy_timeout(db_, 10000);
        // No transaction is opened anywhere in this class, so each insert commits by itself; with
        // WAL and full sync that means one sync of the log per saved day.
        for (const char* pragma : {"pragma journal_mode = wal", "pragma synchronous = full"}) {
            Check(sqlite3_exec(db_, pragma, nullptr, nullptr, nullptr), pragma);
        }
        // Prepared once and reused by every Save, which binds the nine placeholders by position,
        // so the column order here and the bind numbers there must change together.
        Check(sqlite3_prepare_v2(db_,
                                 "insert into gn_calen (cod_empr, cod_tipc, ini_tipc, fec_cale, "
                                 "tip_dias, ind_labo, act_usua, act_hora, act_esta) values (?, ?, "
                                 "?, ?, ?, ?, ?, ?, ?)",
                                 -1, &insert_, nullptr),
              "prepare");
    }
    ~DaySaver() {
        // The statement goes first, because sqlite3_close refuses to close a connection that still
        // has one.
        sqlite3_finalize(insert_);
        sqlite3_close(db_);
    }
    DaySaver(const DaySaver&) = delete;
    DaySaver& operator=(const DaySaver&) = delete;

    // `values` as a client of ours sends an inserted row, stored as the in-process floor stores
    // a day.
    void Save(const json& values) {
        // The texts are bound as SQLITE_STATIC, which makes SQLite keep the pointers and not copy;
        // these locals must therefore live until the bindings are cleared.
        const std::string iniTipc = values.at("ini_tipc");
        const std::string day = values.at("fec_cale").get<std::string>().substr(0, 10);
        const std::string tipDias = values.at("tip_dias");
        const std::string indLabo = values.at("ind_labo");
        const std::string user = values.at("act_usua");
        const std::string stamp = Stored(values.at("act_hora"));
        const std::string state = values.at("act_esta");
        std::unique_lock guard(mutex_);
        // With serving_ at 5 and next_ at 7, this request draws ticket 7 and waits for 5 and 6 to
        // finish. The wait releases the mutex, so later requests can still draw their tickets.
        const unsigned long long ticket = next_++;
        turn_.wait(guard, [&] { return serving_ == ticket; });
        sqlite3_bind_int(insert_, 1, values.at("cod_empr").get<int>());
        sqlite3_bind_int(insert_, 2, values.at("cod_tipc").get<int>());
        sqlite3_bind_text(insert_, 3, iniTipc.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert_, 4, day.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert_, 5, tipDias.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert_, 6, indLabo.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert_, 7, user.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert_, 8, stamp.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert_, 9, state.c_str(), -1, SQLITE_STATIC);
        const int stepped = sqlite3_step(insert_);
        // The result is already kept in stepped, so the statement can be made ready for the next
        // ticket even after a failed insert, and the turn passes on before the error is thrown.
        sqlite3_reset(insert_);
        sqlite3_clear_bindings(insert_);
        ++serving_;
        guard.unlock();
        // Each waiter looks for a different ticket, so all must wake; notify_one could wake one
        // whose turn has not come and leave the right one asleep.
        turn_.notify_all();
        Check(stepped == SQLITE_DONE ? SQLITE_OK : stepped, "insert");
    }

private:
    // "2024-01-01T00:00:00" as the server keeps it: "2024-01-01 00:00:00".
    static std::string Stored(const std::string& text) {
        std::string stored = text;
        if (stored.size() > 10 && stored[10] == 'T') {
            stored[10] = ' ';
        }
        return stored;
    }
    void Check(int code, const char* what) {
        if (code != SQLITE_OK) {
            throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db_));
        }
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    std::mutex mutex_;
    std::condition_variable turn_;
    // Both counters are touched only under mutex_. Their difference is the number of saves waiting
    // or running.
    unsigned long long next_ = 0;
    unsigned long long serving_ = 0;
};

json ErrorReply(const std::exception& error) {
    return json{{"error", {{"code", "internal"}, {"message", error.what()}}}};
}

} // namespace

int main(int argc, char** argv) {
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
    // The server closes a connection after this many requests; a high count keeps reconnects out
    // of the timings.
    server.set_keep_alive_max_count(1000000);
    server.set_keep_alive_timeout(5);
    const std::size_t threads = options.threads;
    // The server takes ownership of the pool. An open keep-alive connection holds its thread, so
    // with fewer threads than clients some clients would wait for others to disconnect.
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // Touches neither database nor JSON, so it times the HTTP exchange alone.
    server.Get("/empty", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    server.Post("/empty", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    server.Post("/month", [&](const httplib::Request& req, httplib::Response& res) {
        try {
            const json reply = {{"fields", fields},
                                {"rows", RunMonth(options, KeyOf(json::parse(req.body)))}};
            res.set_content(reply.dump(), "application/json");
        } catch (const std::exception& error) {
            res.status = 500;
            res.set_content(ErrorReply(error).dump(), "application/json");
        }
    });
    // Declared outside the block because the handler captures it by reference and runs until
    // listen returns. Without a SQLite file the /save route does not exist.
    std::unique_ptr<DaySaver> saver;
    if (!options.sqlite.empty()) {
        saver = std::make_unique<DaySaver>(options.sqlite);
        server.Post("/save", [&](const httplib::Request& req, httplib::Response& res) {
            try {
                const json change = json::parse(req.body);
                saver->Save(change.at("values"));
                res.set_content(R"({"ok":true})", "application/json");
            } catch (const std::exception& error) {
                res.status = 500;
                res.set_content(ErrorReply(error).dump(), "application/json");
            }
        });
    }
    // Blocks while serving, and returns false when the port cannot be bound.
    if (!server.listen("127.0.0.1", options.port)) {
        std::fprintf(stderr, "no se pudo escuchar en 127.0.0.1:%d\n", options.port);
        return 1;
    }
    return 0;
}
