#pragma once

#include "server/core/access/Sessions.h"
#include "server/core/resources/HolidayStore.h"
#include "server/core/storage/Database.h"

#include "calendar/HolidayFiles.h"
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

// Holidays from rules through POST /v1/holidays/{verb}: the shipped countries, a calendar type's
// holiday settings, a company's local rules, the preview of one to ten years and the apply of
// the rows a user accepted (with "Generar año"). Reads are open to audit users; every write is
// refused to them, and every call to a company the user may not use.
namespace qgn::server::holidays {

using nlohmann::json;

// The most consecutive years one preview or apply covers.
inline constexpr int kMaxYears = 10;

// The bounds of one request's work. Each is far above what a real country or company needs
// (the largest shipped country, all its rules together, is about 3 KB; a yearly holiday set by
// decree for a whole century is 100 dates), and low enough that reading and evaluating every
// rule of a company for kMaxYears, or writing one fill or apply, takes the server about a second
// at most: one user cannot hold the workers or the writer for the others.
//
// A local rule's JSON text, in bytes.
inline constexpr std::size_t kMaxLocalRuleBytes = 16 * 1024;
// A local rule's explicit dates, and apart from them its overrides of single years.
inline constexpr std::size_t kMaxLocalRuleDates = 500;
// A company's local rules.
inline constexpr std::size_t kMaxLocalRules = 100;
// The accepted rows of one apply: every day of kMaxYears.
inline constexpr std::size_t kMaxApplyRows = kMaxYears * 366;
// Calendar types times years of one fill: each is a year of days written with its history.
inline constexpr int kMaxFillTypeYears = 400;

// Runs one call: countries, settings, settings-save, local-rules, local-rule-save,
// local-rule-delete, preview, apply or fill. Raises ApiError: 400 for a malformed body, 403 for a
// company the user may not use or a write by an audit user, 404 for an unknown verb, calendar
// type or local rule, 409 when a row's stored day changed since the preview (nothing is
// written then), 422 for a value out of range, an unknown country or region, or a bad rule.
json Run(Database& db, const sessions::Session& session, const qv::calendar::HolidayCatalog& rules,
         const std::string& verb, const json& request);

// The rules a calendar type of the company follows under these settings, in the order the
// preview evaluates them: the country's, then the company's own when the settings take them.
// Raises ApiError 422 for a country the catalog does not have or a local rule that does not read.
std::vector<qv::calendar::HolidayRule> RulesFor(Database& db,
                                                const qv::calendar::HolidayCatalog& catalog,
                                                int company, const Settings& settings);

} // namespace qgn::server::holidays
