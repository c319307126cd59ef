/*
 * Reads the change history and the current days and names, and works out what a put-back would
 * restore. The queries that return whole changes share one column list, which ReadChangeRow
 * decodes by position. DaysBack and NameBackOf reason alike: among the changes at or after a
 * moment, the first holds the old value in its before side, the last is the one to undo, and a
 * current value equal to the old one gives nothing. The remaining functions put dates and changes
 * into words for messages and into JSON for replies.
 */
#include "server/core/resources/PutBackHistory.h"

#include "server/core/common/IsoText.h"

#include <QSqlQuery>
#include <QVariant>
#include <map>

namespace qgn::server::putback {

namespace {

// The order is part of the contract with ReadChangeRow, which reads by index from 0 (id) to 15
// (origin_ref): a column added or moved here must be matched there.
const QString kChangeColumns =
    "id, cod_empr, ini_tipc, cod_tipc, fec_cale, operation, old_tip_dias, old_ind_labo, "
    "new_tip_dias, new_ind_labo, old_nom_tipc, new_nom_tipc, user_code, changed_at, origin, "
    "origin_ref";

// The history keeps initials trimmed (PostgreSQL pads char(2)), and so do the keys here.
QString Trimmed(const QVariant& value) {
    return value.toString().trimmed();
}

// tip_dias decides whether there is a value at all: when it is null the result is empty whatever
// ind_labo holds. A null ind_labo beside a set tip_dias becomes an empty string.
DayValue Codes(const QVariant& tipDias, const QVariant& indLabo) {
    if (tipDias.isNull()) {
        return std::nullopt;
    }
    return DayCodes{Trimmed(tipDias), Trimmed(indLabo)};
}

// Needs a query that selects kChangeColumns and stands on a row. Codes are trimmed here so that
// padding does not make equal values differ later; names and origins stay QVariant, which keeps
// null apart from empty text.
Change ReadChangeRow(const QSqlQuery& query) {
    Change change;
    change.id = query.value(0).toLongLong();
    change.key = {query.value(1).toInt(), Trimmed(query.value(2)), query.value(3).toInt()};
    change.date = query.value(4).isNull() ? QDate() : Database::ReadDate(query.value(4));
    change.operation = Trimmed(query.value(5));
    change.before = Codes(query.value(6), query.value(7));
    change.after = Codes(query.value(8), query.value(9));
    change.oldName = query.value(10);
    change.newName = query.value(11);
    change.user = Trimmed(query.value(12));
    change.at = Database::ReadDateTime(query.value(13));
    change.origin = query.value(14);
    change.originRef = query.value(15);
    // A deleted day has no after and an inserted one no before, whatever the codes columns say.
    if (change.operation == u"insert") {
        change.before.reset();
    } else if (change.operation == u"delete") {
        change.after.reset();
    }
    return change;
}

// Fills three placeholders in the order company, initials, type, so the SQL must have them first
// and in that order; further values are bound after this call.
void BindKey(Statement& query, const TypeKey& key) {
    query->addBindValue(key.company);
    query->addBindValue(key.initials);
    query->addBindValue(key.type);
}

} // namespace

std::optional<Change> ReadChange(Database& db, qint64 id) {
    Statement query = db.Reuse("select " + kChangeColumns + " from qgn_history where id = ?");
    query->addBindValue(id);
    Database::Exec(query);
    if (!query->next()) {
        return std::nullopt;
    }
    return ReadChangeRow(*query);
}

std::optional<Change> NextChangeOf(Database& db, const Change& change) {
    // In SQL an equals sign does not match null, so the type's own row needs its own condition.
    // That form has no placeholder, which is why the date is bound conditionally below.
    const QString sameRow = change.date.isValid() ? "fec_cale = ?" : "fec_cale is null";
    Statement query = db.Reuse("select " + kChangeColumns +
                               " from qgn_history where cod_empr = ? and ini_tipc = ? and "
                               "cod_tipc = ? and " +
                               sameRow + " and id > ? order by id limit 1");
    BindKey(query, change.key);
    if (change.date.isValid()) {
        query->addBindValue(db.BindDate(change.date));
    }
    // Ids give the order of the changes, and the lowest one above this is taken: of 10, 14 and 20,
    // the change after 10 is 14.
    query->addBindValue(change.id);
    Database::Exec(query);
    if (!query->next()) {
        return std::nullopt;
    }
    return ReadChangeRow(*query);
}

DayValue CurrentDay(Database& db, const TypeKey& key, const QDate& date, bool lock) {
    const QString held = lock ? db.Sql().ForUpdate() : QString();
    Statement query = db.Reuse("select tip_dias, ind_labo from gn_calen where cod_empr = ? and "
                               "ini_tipc = ? and cod_tipc = ? and fec_cale = ?" +
                               held);
    query->addBindValue(key.company);
    query->addBindValue(key.initials);
    query->addBindValue(key.type);
    query->addBindValue(db.BindDate(date));
    Database::Exec(query);
    // A day without a row is an ordinary result, and compares equal to the empty side of an insert
    // or a delete.
    if (!query->next()) {
        return std::nullopt;
    }
    return Codes(query->value(0), query->value(1));
}

// Absence has two levels: the optional is empty when the type has no row, and the variant inside
// is null when the row has no name.
std::optional<QVariant> CurrentName(Database& db, const TypeKey& key) {
    Statement query = db.Reuse("select nom_tipc from gn_tipca where cod_empr = ? and "
                               "ini_tipc = ? and cod_tipc = ?");
    BindKey(query, key);
    Database::Exec(query);
    if (!query->next()) {
        return std::nullopt;
    }
    return query->value(0);
}

std::optional<QDateTime> CompleteFrom(Database& db, const TypeKey& key) {
    // The oldest change is the one with the lowest id. With no history min(id) is null, the outer
    // query matches no row, and the result is empty.
    Statement query = db.Reuse("select changed_at from qgn_history where id = (select min(id) "
                               "from qgn_history where cod_empr = ? and ini_tipc = ? and "
                               "cod_tipc = ?)");
    BindKey(query, key);
    Database::Exec(query);
    if (!query->next()) {
        return std::nullopt;
    }
    return Database::ReadDateTime(query->value(0));
}

std::optional<std::pair<QDate, QDate>> DaysChangedSince(Database& db, const TypeKey& key,
                                                        const QDateTime& at) {
    Statement query = db.Reuse("select min(fec_cale), max(fec_cale) from qgn_history where "
                               "cod_empr = ? and ini_tipc = ? and cod_tipc = ? and "
                               "fec_cale is not null and changed_at >= ?");
    BindKey(query, key);
    query->addBindValue(db.BindDateTime(at));
    Database::Exec(query);
    // An aggregate without grouping returns a row even when nothing matched, with nulls in it, so
    // the null test is what detects that no day changed.
    if (!query->next() || query->value(0).isNull()) {
        return std::nullopt;
    }
    return std::pair{Database::ReadDate(query->value(0)), Database::ReadDate(query->value(1))};
}

std::vector<DayBack> DaysBack(Database& db, const TypeKey& key, const QDateTime& at,
                              const QDate& from, const QDate& to) {
    // What the days hold now, by date; a date missing from the map is a day without a row. The
    // inner block destroys its statement before the history query is made.
    std::map<QDate, DayValue> current;
    {
        Statement days = db.Reuse("select fec_cale, tip_dias, ind_labo from gn_calen where "
                                  "cod_empr = ? and ini_tipc = ? and cod_tipc = ? and "
                                  "fec_cale >= ? and fec_cale <= ?");
        days->addBindValue(key.company);
        days->addBindValue(key.initials);
        days->addBindValue(key.type);
        days->addBindValue(db.BindDate(from));
        days->addBindValue(db.BindDate(to));
        Database::Exec(days);
        while (days->next()) {
            current[Database::ReadDate(days->value(0))] = Codes(days->value(1), days->value(2));
        }
    }
    // The span's changes since the moment, a day's together and oldest first: the first of a
    // day says what it held then, the last is the change a put-back undoes.
    Statement query = db.Reuse("select " + kChangeColumns +
                               " from qgn_history where cod_empr = ? and ini_tipc = ? and "
                               "cod_tipc = ? and fec_cale >= ? and fec_cale <= ? and "
                               "changed_at >= ? order by fec_cale, id");
    BindKey(query, key);
    query->addBindValue(db.BindDate(from));
    query->addBindValue(db.BindDate(to));
    query->addBindValue(db.BindDateTime(at));
    Database::Exec(query);
    std::vector<DayBack> rows;
    std::optional<Change> oldest;
    std::optional<Change> newest;
    // Ends the group of one day, comparing its current codes with the before side of its oldest
    // change. A day changed from X to Y and back to X has X on both sides and gives no row. Before
    // the first group oldest is empty, and nothing happens.
    const auto close = [&] {
        if (!oldest) {
            return;
        }
        const auto found = current.find(oldest->date);
        const DayValue now = found == current.end() ? DayValue() : found->second;
        if (now != oldest->before) {
            // newest is moved away here, and the loop sets it again right after closing a group.
            rows.push_back({oldest->date, now, oldest->before, std::move(*newest)});
        }
    };
    while (query->next()) {
        Change change = ReadChangeRow(*query);
        // The rows come sorted by day, so a new date means the previous day's changes have all
        // been seen.
        if (!oldest || change.date != oldest->date) {
            close();
            // Copied because the same change also becomes newest below: a day with a single change
            // has it in both roles.
            oldest = change;
        }
        newest = std::move(change);
    }
    // The last day has no following row to close it.
    close();
    return rows;
}

std::optional<NameBack> NameBackOf(Database& db, const TypeKey& key, const QDateTime& at) {
    Statement query = db.Reuse("select " + kChangeColumns +
                               " from qgn_history where cod_empr = ? and ini_tipc = ? and "
                               "cod_tipc = ? and fec_cale is null and changed_at >= ? "
                               "order by id");
    BindKey(query, key);
    query->addBindValue(db.BindDateTime(at));
    Database::Exec(query);
    std::optional<Change> oldest;
    std::optional<Change> newest;
    while (query->next()) {
        Change change = ReadChangeRow(*query);
        if (!oldest) {
            oldest = change;
        }
        newest = std::move(change);
    }
    const std::optional<QVariant> current = CurrentName(db, key);
    // oldest and newest are set together, so testing newest covers both. The operation tested is
    // that of the first change since the moment: a type inserted since gives nothing even if it
    // was renamed afterwards. Names are compared trimmed, and a null one compares as empty.
    if (!newest || !current || oldest->operation != u"update" ||
        Trimmed(*current) == Trimmed(oldest->oldName)) {
        return std::nullopt;
    }
    return NameBack{*current, oldest->oldName, std::move(*newest)};
}

QString DateWords(const QDate& date) {
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

QString MomentWords(const QDateTime& at) {
    return at.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

// The reference is added when there is an origin and the reference is not blank.
QString ChangeWords(const Change& change) {
    QString origin = QStringLiteral("origen desconocido");
    if (!change.origin.isNull()) {
        origin = QStringLiteral("origen ") + Trimmed(change.origin);
        if (!change.originRef.isNull() && !Trimmed(change.originRef).isEmpty()) {
            origin += QStringLiteral(": ") + Trimmed(change.originRef);
        }
    }
    // The three texts go into one arg call, which replaces them in a single pass, so a percent
    // sign and digit inside a user or an origin is not taken for a placeholder.
    return QStringLiteral("el cambio %1 (%2, %3, %4)")
        .arg(change.id)
        .arg(change.user, MomentWords(change.at), origin);
}

// JSON null stands for a day without a row.
json ValueJson(const DayValue& value) {
    if (!value) {
        return nullptr;
    }
    return {{"tip_dias", value->tipDias.toStdString()}, {"ind_labo", value->indLabo.toStdString()}};
}

json ChangeJson(const Change& change) {
    const auto text = [](const QVariant& value) -> json {
        if (value.isNull()) {
            return nullptr;
        }
        return Trimmed(value).toStdString();
    };
    return {{"id", change.id},
            {"user", change.user.toStdString()},
            {"at", iso::DateTimeText(change.at, 'T').toStdString()},
            {"origin", text(change.origin)},
            {"origin_ref", text(change.originRef)}};
}

} // namespace qgn::server::putback
