#pragma once

#include "ServerProcess.h"
#include "ServerTestSupport.h"
#include "server/core/Application.h"
#include "server/http/HttpFront.h"

#include <httplib.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

// What the reliability tests share: a server core behind a real HTTP front on 127.0.0.1, a
// keep-alive client, and a text snapshot of the database to prove that a refused request
// changed nothing.
namespace qgn::reliability {

using nlohmann::json;
using qv::testing::CalenKey;
using qv::testing::CalenRow;
using qv::testing::Engine;
using qv::testing::EngineName;
using qv::testing::FreePort;
using qv::testing::Param;
using qv::testing::ServerProcess;
using qv::testing::TestDatabase;
using qv::testing::TipcaKey;
using qv::testing::TipcaRow;

struct HttpReply {
    int status = 0; // 0: no answer at all
    json body;      // discarded when the answer was not JSON
    std::string raw;
};

// The test database (companies 1, 2, 3; USU1 on 1 and 3, USU2 on 2, AUDI auditing 1) served
// over HTTP on a free port of 127.0.0.1.
class LiveServer {
public:
    explicit LiveServer(Engine backend, int threads = 8);
    ~LiveServer();
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;

    int Port() const { return m_front->Port(); }
    const std::string& Dsn() const { return m_db.Dsn(); }

private:
    TestDatabase m_db;
    std::unique_ptr<server::Application> m_app;
    std::unique_ptr<server::HttpFront> m_front;
};

// One keep-alive connection, as one desktop client holds it.
class Client {
public:
    explicit Client(int port, int timeoutSeconds = 30);
    HttpReply Post(const std::string& path, const json& body, const std::string& token = {});
    HttpReply PostText(const std::string& path, const std::string& body,
                       const std::string& token = {});
    HttpReply Delete(const std::string& path, const std::string& token);
    // The token, or empty when the login was refused.
    std::string Login(const std::string& user,
                      const std::string& password = TestDatabase::kServerPassword);

private:
    httplib::Client m_client;
};

// Every row of the business tables (companies, users and their companies, calendar types and
// days) and the schema's columns, one line each, in key order.
std::string Snapshot(const std::string& dsn);

// Runs a query on the database straight through Qt SQL and gives its first column's value of
// its first row as text ("" with no row).
std::string Scalar(const std::string& dsn, const std::string& sql);

} // namespace qgn::reliability
