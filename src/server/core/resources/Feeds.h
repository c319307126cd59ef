#pragma once

#include "server/core/access/Sessions.h"
#include "server/core/common/Exchange.h"
#include "server/core/resources/DayFiles.h"
#include "server/core/storage/Database.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// Subscription feeds of a calendar type's holidays and rest days: POST /v1/feeds/{create|list|
// revoke} for a session, and GET or HEAD /v1/feeds/TOKEN.ics for a calendar application, which
// holds the feed's token and nothing else. The token is stored only as its hash, in a domain of
// its own, so that no session call accepts a feed's token and no session token opens a feed.
namespace qgn::server::feeds {

using nlohmann::json;

// What a feed serves, as stored in qgn_feeds.
struct Feed {
    int id = 0;
    int company = 0;
    std::string initials;
    int type = 0;
    std::string name;
    std::string kinds; // "F", "D" or "FD"
    bool workingNote = false;
    int yearsBefore = 1;
    int yearsAfter = 2;
    std::string createdBy;
    std::string etag; // as last served, empty before the first
    QDateTime etagSince;
    std::string etagBasis; // what the days were made of when the tag was last confirmed
};

// create: a type (cod_empr, ini_tipc, cod_tipc), name, days ("holidays", "rest" or "both"),
// working_note, years_before (0..5, default 1), years_after (0..10, default 2); by a user who
// may write (not an auditor). list: cod_empr and optionally the type. revoke: cod_empr and id.
// Raises ApiError as the other calls do.
json Run(Database& db, const sessions::Session& session, const std::string& verb,
         const json& request);

// The token of a feed's path part "TOKEN.ics", when it has a token's shape.
std::optional<std::string> TokenOfFile(std::string_view part);

// The feed of a token issued under the alias, unless it is unknown or revoked: one lookup of
// the token's hash either way, so that neither the time nor the answer tells them apart.
std::optional<Feed> Find(Database& db, const std::string& alias, const std::string& token);

// The feed's calendar as of now, or a 304 when the request's conditions hold: built from the
// same days and names as a day file export (dayfiles::ExportDays) and written by the same
// iCalendar writer. The body of a HEAD is left out by the front, which keeps its length.
// rulesMark names the holiday rule files this server read, whose names the days carry.
Response Serve(Database& db, const Feed& feed, const dayfiles::HolidayRules& rules,
               const std::string& rulesMark, const Request& request);

// A request's path as a log may print it: the part after /v1/feeds/ that is not one of the
// calls is a feed's token, and is never written.
std::string PathForLog(std::string_view path);

} // namespace qgn::server::feeds
