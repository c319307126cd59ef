#pragma once

#include <QVariant>
#include <set>
#include <string>
#include <vector>

// Who is asking: the session a request was checked against, which every write and read of a
// company's calendars asks before it runs.
namespace qgn::server::sessions {

struct Company {
    int code = 0;
    std::string name;
};

struct Session {
    std::string user;
    std::string alias;
    bool audit = false;
    std::vector<Company> companies;
    std::set<int> companyCodes;
    std::string expires; // YYYY-MM-DDTHH:MM:SS
    // The address of the request's client (behind trusted proxies), "local" in process; set by
    // the request handler for each request, since one session may be used from several places.
    std::string client;
};

// The session may use the company, else 403.
void RequireCompany(const Session& session, const QVariant& company);
// Audit users read only, else 403.
void RequireWriter(const Session& session);

} // namespace qgn::server::sessions
