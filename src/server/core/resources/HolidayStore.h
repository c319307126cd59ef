#pragma once

#include "server/core/access/Sessions.h"
#include "server/core/storage/Database.h"
#include "server/core/storage/writes/GenerationWrites.h"

#include "calendar/DayClassification.h"
#include "calendar/HolidayPreview.h"
#include <QString>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The stored side of holidays from rules: a calendar type's holiday settings, a company's local
// rules, the days a calendar type holds and the marks of the generations that wrote them. The
// tables are qgn_holiday_settings, qgn_local_rules, qgn_generations and qgn_generated_days;
// gn_tipca and gn_calen keep their columns, so other programs read them as before.
namespace qgn::server::holidays {

using Day = std::chrono::sys_days;
using qv::calendar::DayClass;
using qv::calendar::GeneratedMark;

using writes::TypeKey;

// Which rules a calendar type follows.
struct Settings {
    std::string country; // ISO code, upper case
    std::string region;  // empty: the national rules only
    bool localRules = false;
};

// A company's own rule, kept as the JSON text of the files' vocabulary.
struct LocalRule {
    std::string id;
    std::string text;
};

class HolidayStore {
public:
    HolidayStore(Database& db, TypeKey key);

    const TypeKey& Key() const { return m_key; }
    bool Season() const { return m_season; }

    // The type's name, or nothing when the company has no such calendar type.
    std::optional<QString> TypeName();
    std::optional<Settings> ReadSettings();
    void SaveSettings(const sessions::Session& session, const Settings& settings);

    // The gn_calen rows and the generation marks of the years first..last.
    std::map<Day, DayClass> StoredDays(int first, int last);
    std::map<Day, GeneratedMark> Marks(int first, int last);

    // Inside a writing transaction on PostgreSQL, before the days are read: the type row and its
    // stored days of the years first..last are locked, so a provider's edit or insert of one of
    // them waits for this transaction (and then meets what it wrote) instead of being written
    // over unseen. SQLite has one writer at a time already.
    void LockForWrite(int first, int last);

private:
    Database& m_db;
    TypeKey m_key;
    bool m_season;
};

std::vector<LocalRule> ReadLocalRules(Database& db, int company);
// Adds the rule, or replaces the company's rule of the same id.
void SaveLocalRule(Database& db, const sessions::Session& session, int company,
                   const LocalRule& rule);
// False when the company had no rule of that id.
bool DeleteLocalRule(Database& db, int company, const std::string& id);

using writes::ForgetType;
using writes::GeneratedDay;
using writes::Generation;
using writes::WriteGeneration;

} // namespace qgn::server::holidays
