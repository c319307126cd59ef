#pragma once

#include <string>
#include <vector>

// Administration of a database served by the application server: what `qgncalen-server init`,
// `company ...` and `user ...` run. Every function opens the database named by the DSN (a SQLite
// file path, "sqlite:PATH" or a postgresql:// URI), does its work in one transaction and raises
// std::runtime_error with a clear Spanish message when it cannot.
namespace qgn::server::admin {

// Creates the schema, or migrates an older one; a database already current is left as it is.
void InitDatabase(const std::string& dsn);

struct DemoResult {
    std::string user;
    std::string password;
};

// Initialises the database and seeds demonstration company 1, calendar types of initials "BI"
// and "BP" and the user "DEMO" with a newly generated password (a new one on every call; the
// caller stores it, this function never prints it).
DemoResult SeedDemo(const std::string& dsn);

// code 1..32767, name 1..60 characters; an existing code is an error.
void AddCompany(const std::string& dsn, int code, const std::string& name);

// code: 1..8 letters, digits or '_' (stored in capitals); the companies must exist.
void AddUser(const std::string& dsn, const std::string& code, const std::string& password,
             bool audit, const std::vector<int>& companies);

// Changing the password or disabling the user closes the user's open sessions.
void SetPassword(const std::string& dsn, const std::string& code, const std::string& password);
void DisableUser(const std::string& dsn, const std::string& code);
void EnableUser(const std::string& dsn, const std::string& code);
void SetAudit(const std::string& dsn, const std::string& code, bool audit);
void Grant(const std::string& dsn, const std::string& code, const std::vector<int>& companies);
void Revoke(const std::string& dsn, const std::string& code, const std::vector<int>& companies);

// End the waits after failed logins of a user (from every source) or from an address (for
// the address and every user at it); each returns the number of records cleared.
int UnlockUser(const std::string& dsn, const std::string& code);
int UnlockAddress(const std::string& dsn, const std::string& address);

// Stored schema version, 0 when the database holds none.
int SchemaVersion(const std::string& dsn);

// User codes are stored and compared in capitals; raises on an unusable code.
std::string NormaliseUserCode(const std::string& code);

} // namespace qgn::server::admin
