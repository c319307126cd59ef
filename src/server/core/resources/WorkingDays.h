#pragma once

#include "server/core/access/Sessions.h"
#include "server/core/storage/Database.h"

#include <QChar>
#include <QDate>
#include <QString>
#include <nlohmann/json.hpp>
#include <string>

// The working-day service: how one calendar type classifies its days, read by other parts of the
// suite through POST /v1/workdays/{days|count|add|next|prev}. A day's classification is its
// stored gn_calen row when there is one, else the weekday default of qv::calendar::DefaultDayClass;
// every answer says which. The calls only read, so audit users may make them.
namespace qgn::server::workdays {

using nlohmann::json;

// The widest span a call may cover, in days (100 years with their leap days): the days listed
// or counted, |n| of add, and how far add, next and prev walk to find their day.
inline constexpr int kMaxSpanDays = 36525;

// How many days of stored rows the first read of a walk covers; each further read covers twice
// as many, one indexed range query each, so add of a few hundred days costs one or two reads
// and a walk of the whole 100 years seven.
inline constexpr int kChunkDays = 366;

// What a call cost the storage; the tests read it to keep the calls to a bounded number of
// range queries.
struct Stats {
    int queries = 0;
};

// Runs one call ("days", "count", "add", "next", "prev") for the session. Raises ApiError: 400
// for a malformed body, 403 for a company the user may not use, 404 for an unknown verb or
// calendar type, 422 for a value out of range or a span over kMaxSpanDays.
json Run(Database& db, const sessions::Session& session, const std::string& verb,
         const json& request, Stats* stats = nullptr);

// The same answer as its text, for the HTTP reply: the days of a long span are written one at a
// time into the text, since the tree of a hundred years of days takes ten times the memory of
// its text and every worker may be building one at once.
std::string RunText(Database& db, const sessions::Session& session, const std::string& verb,
                    const json& request);

} // namespace qgn::server::workdays
