/*
 * Runs a server core behind a real HTTP front inside the test process and gives tests two ways to
 * look at it. Client goes through HTTP and turns each httplib result into an HttpReply, while
 * Snapshot and Scalar open the database by its DSN and bypass the server. Comparing a Snapshot
 * taken before a request with one taken after it shows whether the request changed stored data.
 */
#include "ReliabilitySupport.h"

#include "server/core/storage/Database.h"
#include "server/core/storage/Dsn.h"

#include <QSqlRecord>
#include <QStringList>
#include <gtest/gtest.h>

namespace qgn::reliability {

namespace {

server::ServerConfig FastConfig(const std::string& dsn) {
    server::ServerConfig config = qv::testing::ConfigFor(dsn);
    // The payload tables log in many times from one address; the waits are pinned by their
    // own tests with the shipped limits.
    config.loginMaxFailures = 1000;
    config.loginAddressMaxFailures = 1000;
    // The shipped rules of the source tree, for the holiday calls.
    config.holidayDir = QV_HOLIDAYS_DIR;
    return config;
}

// A request without an answer keeps status 0. Parsing with exceptions off turns a body that is not
// JSON into a discarded value, so callers test is_object() before reading fields from it.
HttpReply FromResult(const httplib::Result& result) {
    HttpReply reply;
    if (!result) {
        return reply;
    }
    reply.status = result->status;
    reply.raw = result->body;
    reply.body = json::parse(result->body, nullptr, false);
    return reply;
}

httplib::Headers Bearer(const std::string& token) {
    httplib::Headers headers;
    if (!token.empty()) {
        headers.emplace("Authorization", "Bearer " + token);
    }
    return headers;
}

std::string Rows(server::Database& db, const QString& sql) {
    QSqlQuery query = db.Prepare(sql);
    server::Database::Exec(query);
    std::string text;
    while (query.next()) {
        QStringList cells;
        for (int i = 0; i < query.record().count(); ++i) {
            // NULL gets its own mark because toString() would make it look like an empty string,
            // and a change between the two would go unseen.
            cells << (query.value(i).isNull() ? QString("<null>") : query.value(i).toString());
        }
        text += cells.join("|").toStdString() + "\n";
    }
    return text;
}

} // namespace

LiveServer::LiveServer(Engine backend, int threads) : m_db(backend) {
    m_app = server::Application::Open(FastConfig(m_db.Dsn()));
    server::HttpOptions options;
    // Port 0 lets the system choose, so the real number is known only from Port() after Start().
    options.port = 0;
    options.threads = threads;
    m_front = std::make_unique<server::HttpFront>(*m_app, options);
    m_front->Start();
}

LiveServer::~LiveServer() {
    // The front stops while the application and the database it serves still exist; the members
    // are destroyed only after this body.
    m_front->Stop();
}

Client::Client(int port, int timeoutSeconds) : m_client("127.0.0.1", port) {
    m_client.set_keep_alive(true);
    // Without it each request waits for the server's delayed ACK.
    m_client.set_tcp_nodelay(true);
    m_client.set_read_timeout(timeoutSeconds, 0);
    m_client.set_connection_timeout(2, 0);
}

HttpReply Client::Post(const std::string& path, const json& body, const std::string& token) {
    return PostText(path, body.dump(), token);
}

HttpReply Client::PostText(const std::string& path, const std::string& body,
                           const std::string& token) {
    return FromResult(m_client.Post(path.c_str(), Bearer(token), body, "application/json"));
}

HttpReply Client::Delete(const std::string& path, const std::string& token) {
    return FromResult(m_client.Delete(path.c_str(), Bearer(token)));
}

std::string Client::Login(const std::string& user, const std::string& password) {
    const HttpReply reply =
        Post("/v1/session", {{"alias", "principal"}, {"user", user}, {"password", password}});
    // No answer, a refusal and a body that is not an object all end as an empty token.
    if (reply.status != 200 || !reply.body.is_object()) {
        return {};
    }
    return reply.body.value("token", "");
}

// Each query has a fixed order, since two snapshots are compared as text and rows returned in
// another order would look like a change.
std::string Snapshot(const std::string& dsn) {
    server::Database db(server::ParseDsn(dsn), true);
    std::string text;
    text += Rows(db, "select * from gn_empre order by cod_empr");
    text += Rows(db, "select user_code, password_hash, audit, active from qgn_users "
                     "order by user_code");
    text += Rows(db, "select * from qgn_user_companies order by user_code, cod_empr");
    text += Rows(db, "select * from gn_tipca order by cod_empr, ini_tipc, cod_tipc");
    text += Rows(db, "select * from gn_calen order by cod_empr, ini_tipc, cod_tipc, fec_cale");
    // The schema is read from the engine's own catalogue: sqlite_master for SQLite,
    // information_schema otherwise.
    if (db.GetEngine() == server::Engine::Sqlite) {
        text += Rows(db, "select type, name, sql from sqlite_master order by type, name");
    } else {
        text += Rows(db, "select table_name, column_name, data_type from "
                         "information_schema.columns where table_schema = 'public' "
                         "order by table_name, ordinal_position");
    }
    return text;
}

std::string Scalar(const std::string& dsn, const std::string& sql) {
    server::Database db(server::ParseDsn(dsn), true);
    QSqlQuery query = db.Prepare(QString::fromStdString(sql));
    server::Database::Exec(query);
    return query.next() ? query.value(0).toString().toStdString() : std::string();
}

} // namespace qgn::reliability
