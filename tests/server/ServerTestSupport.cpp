/*
 * Prepares a filled database for server tests and calls the application directly, without HTTP. A
 * test creates a TestDatabase, opens an Application on the result of ConfigFor, takes a token from
 * Login and passes it to Call.
 */
#include "ServerTestSupport.h"

#include "Admin.h"

#include <gtest/gtest.h>

namespace qgn::server::testing {

std::string BackendName(Backend backend) {
    return backend == Backend::Sqlite ? "SQLite" : "PostgreSQL";
}

TestDatabase::TestDatabase(Backend backend) {
    if (backend == Backend::Sqlite) {
        m_dir = std::make_unique<qv::testing::TempDir>("qgn-server");
        m_dsn = m_dir->File("calendar.db");
    } else {
        m_dsn = qv::testing::PgCluster::Shared()->CreateDatabase("qgn");
    }
    // The schema comes first, then the companies, then the users whose lists refer to them. USU1
    // and USU2 share no company.
    admin::InitDatabase(m_dsn);
    admin::AddCompany(m_dsn, 1, "UNO");
    admin::AddCompany(m_dsn, 2, "DOS");
    admin::AddCompany(m_dsn, 3, "TRES");
    admin::AddUser(m_dsn, "usu1", kPassword, false, {1, 3});
    admin::AddUser(m_dsn, "USU2", kPassword, false, {2});
    admin::AddUser(m_dsn, "AUDI", kPassword, true, {1});
}

Reply Call(Application& app, const std::string& method, const std::string& path, const json& body,
           const std::string& token, const std::string& peer) {
    Request request;
    request.method = method;
    request.path = path;
    // A null body is sent as empty text; dump would turn it into the word "null".
    request.body = body.is_null() ? std::string() : body.dump();
    request.authorization = token.empty() ? std::string() : "Bearer " + token;
    request.peer = peer;
    const Response response = app.Handle(request);
    Reply reply;
    reply.status = response.status;
    // Text that is not JSON gives a discarded value instead of an exception, so the status can
    // still be checked.
    reply.body = json::parse(response.body, nullptr, false);
    return reply;
}

std::string Login(Application& app, const std::string& user, const std::string& password) {
    const Reply reply =
        Call(app, "POST", "/v1/session", {{"alias", "x"}, {"user", user}, {"password", password}});
    EXPECT_EQ(reply.status, 200) << reply.body.dump();
    return reply.body.value("token", "");
}

ServerConfig ConfigFor(const std::string& dsn) {
    ServerConfig config;
    config.databases["default"] = dsn;
    config.loginFailureDelayMs = 20;
    return config;
}

} // namespace qgn::server::testing
