#pragma once

#include "server/core/access/Sessions.h"
#include "server/core/storage/Database.h"

#include "calendar/DayClassification.h"
#include "calendar/HolidayFiles.h"
#include <QDate>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// The days of a calendar type for files: POST /v1/dayfiles/{export|preview|apply}. The client
// formats and parses the files (qv::calendar::files); here the days are read for an export, and
// a file's days are checked against the database, previewed and written. Every day of a request
// is checked before anything is written, and a request with one bad day writes none.
namespace qgn::server::dayfiles {

using nlohmann::json;

// The most days one request may carry or ask for: 100 years with their leap days.
inline constexpr int kMaxDays = 36525;

// Raises ApiError: 400 for a malformed body, 403 for a company the user may not use or an
// import by an audit user, 404 for an unknown verb or calendar type, 422 for bad days (all of
// them named in the message) or a span over kMaxDays. The holiday rules are asked for only when an
// export meets a day a generation of holidays wrote, so that a server without rule files still
// exports every other calendar.
using HolidayRules = std::function<const qv::calendar::HolidayCatalog&()>;
json Run(Database& db, const sessions::Session& session, const HolidayRules& rules,
         const std::string& verb, const json& request);

// One day of an export: its stored row (tip and labo as stored, trimmed), or its weekday default
// when stored is false; name is the holiday's name of a generated day that still holds what its
// generation wrote.
struct ExportedDay {
    QDate date;
    qv::calendar::DayClass day;
    bool stored = true;
    std::string tip;
    std::string labo;
    std::string actUsua;
    std::string actHora; // YYYY-MM-DDTHH:MM:SS
    std::string actEsta;
    std::optional<int> casCont;
    std::string name;
};

struct ExportedDays {
    int company = 0;
    std::string initials;
    int type = 0;
    std::string name; // nom_tipc
    QDate first;
    QDate last;
    std::vector<ExportedDay> days;
};

// The days "export" answers for a body as that call takes it, with its checks and refusals, and
// without the rows' stamps: what a feed of the type is built from, so that a feed and an exported
// file hold the same days with the same names.
ExportedDays ExportDays(Database& db, const sessions::Session& session, const HolidayRules& rules,
                        const json& request);

} // namespace qgn::server::dayfiles
