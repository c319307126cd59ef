#pragma once

#include "server/core/storage/Database.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

// What putting a change back reads of the change history (qgn_history) and of the days: the
// change itself, what came after it, and what a type's days held at a moment. Nothing here
// writes; PutBackWrite.h does.
namespace qgn::server::putback {

using nlohmann::json;

struct TypeKey {
    int company = 0;
    QString initials;
    int type = 0;
};

// A day's two codes; a day with no row in gn_calen has none (std::nullopt).
struct DayCodes {
    QString tipDias;
    QString indLabo;
    bool operator==(const DayCodes&) const = default;
};
using DayValue = std::optional<DayCodes>;

// One row of the change history.
struct Change {
    qint64 id = 0;
    TypeKey key;
    QDate date; // null for a change of the type itself
    QString operation;
    DayValue before;
    DayValue after;
    QVariant oldName;
    QVariant newName;
    QString user;
    QDateTime at;
    QVariant origin;
    QVariant originRef;
};

// The change with that id, or nothing when the history does not hold it (never made, or pruned).
std::optional<Change> ReadChange(Database& db, qint64 id);

// The first change after change of the same day (or of the same type's own row), if any.
std::optional<Change> NextChangeOf(Database& db, const Change& change);

// The day as gn_calen holds it now; with lock, the row is held against other writers until the
// transaction ends (see Dialect::ForUpdate).
DayValue CurrentDay(Database& db, const TypeKey& key, const QDate& date, bool lock = false);

// The type's name as gn_tipca holds it, or nothing when the type is not there.
std::optional<QVariant> CurrentName(Database& db, const TypeKey& key);

// When the oldest change of the type that the history still keeps was made: from then on its
// history is complete, since a prune removes every change before a day. Nothing when the
// history holds no change of the type.
std::optional<QDateTime> CompleteFrom(Database& db, const TypeKey& key);

// The first and last day of the type changed at or after the moment, if any was.
std::optional<std::pair<QDate, QDate>> DaysChangedSince(Database& db, const TypeKey& key,
                                                        const QDateTime& at);

// A day whose value differs from what it held at the moment: what it holds now, what it held
// then, and the newest change, the one putting it back undoes.
struct DayBack {
    QDate date;
    DayValue current;
    DayValue then;
    Change undone;
};

// The days from..to of the type that changed at or after the moment and hold something else
// now than then, in date order: what it held then is the "before" of its first change since the
// moment. One query reads the span's changes since the moment, through the history's index by
// day.
std::vector<DayBack> DaysBack(Database& db, const TypeKey& key, const QDateTime& at,
                              const QDate& from, const QDate& to);

// The type's name when it changed at or after the moment and is another now than then: what
// it is now, what it was then, and the newest change of it. A type inserted since has no name
// to go back to, and gives nothing.
struct NameBack {
    QVariant current;
    QVariant then;
    Change undone;
};
std::optional<NameBack> NameBackOf(Database& db, const TypeKey& key, const QDateTime& at);

// "17/03/2024", "01/03/2024 09:30:12": how messages write dates.
QString DateWords(const QDate& date);
QString MomentWords(const QDateTime& at);
// "el cambio 812 (ANA, 01/03/2024 09:30:12, origen importación: dias.csv)".
QString ChangeWords(const Change& change);

json ValueJson(const DayValue& value);
// The change as a reply names it: id, user, at, origin and origin_ref.
json ChangeJson(const Change& change);

} // namespace qgn::server::putback
