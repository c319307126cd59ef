#pragma once

#include "server/core/resources/HolidayStore.h"
#include "server/core/storage/Database.h"

#include "calendar/DayClassification.h"
#include <QDate>
#include <QDateTime>
#include <optional>
#include <string>
#include <vector>

// What the explanation of one day reads: the day's row, its recorded changes, and the mark and
// generation of the holiday rules that wrote it. Each is one read by a key the tables are
// indexed on, so explaining a day costs the same on a table of ten days or of ten million.
namespace qgn::server::explain {

using qv::calendar::DayClass;

// The day as gn_calen holds it, with the audit stamp of its last writer.
struct StoredDay {
    DayClass value;
    std::string user;
    QDateTime at;
};

// One recorded change of the day, as qgn_history keeps it.
struct Change {
    qint64 id = 0;
    std::string operation; // insert, update or delete
    std::optional<DayClass> before;
    std::optional<DayClass> after;
    std::string user;
    QDateTime at;
    std::string client;
    // Where the change came from (editor, reglas, año, ...); none for rows recorded before
    // changes carried one.
    std::optional<std::string> origin;
    std::optional<std::string> originRef;
};

// The mark the holiday rules left on the day: the generation that last wrote it from rules,
// the rules and the values it wrote.
struct Mark {
    int generation = 0;
    std::vector<std::string> ruleIds;
    DayClass written;
};

// A generation as qgn_generations records it.
struct Generation {
    int number = 0;
    int firstYear = 0;
    int lastYear = 0;
    std::string user;
    QDateTime at;
};

std::optional<StoredDay> ReadStoredDay(Database& db, const holidays::TypeKey& key,
                                       const QDate& day);

// The day's changes, newest first, at most limit of them.
std::vector<Change> ReadChanges(Database& db, const holidays::TypeKey& key, const QDate& day,
                                int limit);

std::optional<Mark> ReadMark(Database& db, const holidays::TypeKey& key, const QDate& day);

std::optional<Generation> ReadGeneration(Database& db, int number);

} // namespace qgn::server::explain
