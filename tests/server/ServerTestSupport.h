#pragma once

#include "Application.h"
#include "PgCluster.h"
#include "TempDir.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace qgn::server::testing {

using nlohmann::json;

enum class Backend { Sqlite, Postgres };
std::string BackendName(Backend backend);

// A fresh initialised database with companies 1 "UNO", 2 "DOS" and 3 "TRES" and the users
//   USU1  (companies 1 and 3), password kPassword
//   USU2  (company 2)
//   AUDI  (audit user, company 1)
// on a SQLite file in a temporary folder or in the shared PostgreSQL test cluster.
class TestDatabase {
public:
    static constexpr const char* kPassword = "clave-de-prueba-1";
    explicit TestDatabase(Backend backend);
    const std::string& Dsn() const { return m_dsn; }

private:
    std::unique_ptr<qv::testing::TempDir> m_dir;
    std::string m_dsn;
};

struct Reply {
    int status = 0;
    json body;
};

// One request through Application::Handle, as the local transport makes it.
Reply Call(Application& app, const std::string& method, const std::string& path,
           const json& body = json::object(), const std::string& token = {},
           const std::string& peer = "local");

// Logs in and returns the token; fails the test when the login is refused.
std::string Login(Application& app, const std::string& user,
                  const std::string& password = TestDatabase::kPassword);

// The serving configuration of tests: one database, failed logins answered quickly.
ServerConfig ConfigFor(const std::string& dsn);

} // namespace qgn::server::testing
