#pragma once

#include "server/core/common/UserCode.h"

#include <string>
#include <vector>

// Administration of a database served by the application server: what `qgncalen-server init`,
// `company ...` and `user ...` run. Every function opens the database named by the DSN (a SQLite
// file path, "sqlite:PATH" or a postgresql:// URI), does its work in one transaction and raises
// std::runtime_error with a clear Spanish message when it cannot.
namespace qgn::server::admin {

// Creates the schema, or migrates an older one; a database already current is left as it is.
void InitDatabase(const std::string& dsn);

// Initialises the database and seeds demonstration company 1, calendar types of initials "BI"
// and "BP" and the user "DEMO" with the given password, replacing the one it had; returns the
// user's code. The caller stores the password before it calls, so that a password that could
// not be kept never replaces a working one.
std::string SeedDemo(const std::string& dsn, const std::string& password);

// code 1..32767, name 1..60 characters; an existing code is an error.
void AddCompany(const std::string& dsn, int code, const std::string& name);

// code: 1..8 letters, digits or '_' (stored in capitals); the companies must exist.
void AddUser(const std::string& dsn, const std::string& code, const std::string& password,
             bool audit, const std::vector<int>& companies);

// Changing the password or disabling the user closes the user's open sessions. The others
// return whether anything changed (granting a company the user already has changes nothing).
void SetPassword(const std::string& dsn, const std::string& code, const std::string& password);
bool DisableUser(const std::string& dsn, const std::string& code);
bool EnableUser(const std::string& dsn, const std::string& code);
bool SetAudit(const std::string& dsn, const std::string& code, bool audit);
bool Grant(const std::string& dsn, const std::string& code, const std::vector<int>& companies);
bool Revoke(const std::string& dsn, const std::string& code, const std::vector<int>& companies);

struct UserRow {
    std::string code;
    bool audit = false;
    bool active = true;
    std::vector<int> companies;
};
struct CompanyRow {
    int code = 0;
    std::string name;
};
std::vector<UserRow> ListUsers(const std::string& dsn);
std::vector<CompanyRow> ListCompanies(const std::string& dsn);

// Copies a SQLite database to a new file through SQLite's online backup, consistent even while
// a server writes to it; the copy is created 0600 and is not overwritten if it exists. A
// PostgreSQL database is refused with the pg_dump command to use instead.
void Backup(const std::string& dsn, const std::string& to);

// End the waits after failed logins of a user (from every source) or from an address (for
// the address and every user at it); each returns the number of records cleared.
int UnlockUser(const std::string& dsn, const std::string& code);
int UnlockAddress(const std::string& dsn, const std::string& address);

// Deletes the change history recorded before the day (YYYY-MM-DD); returns the rows removed.
int PruneHistory(const std::string& dsn, const std::string& before);

// Stored schema version, 0 when the database holds none.
int SchemaVersion(const std::string& dsn);

using qgn::server::NormaliseUserCode;

} // namespace qgn::server::admin
