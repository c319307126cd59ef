/*
 * Runs the four queries behind an explanation and turns their rows into plain structs. The three
 * reads about a day share one key condition and bind the same values in the same order, with the
 * date last; the generation is looked up by its number alone. A missing row comes back as an empty
 * optional, or an empty list for the changes, and the caller decides what that means.
 */
#include "server/core/resources/ExplainReads.h"

#include <QStringList>

namespace qgn::server::explain {

namespace {

// The three placeholders are positional and filled by BindKey. Each query adds its fec_cale
// placeholder after them, so the date must be bound after the key.
const QString kKeyWhere = "cod_empr = ? and ini_tipc = ? and cod_tipc = ?";

// PostgreSQL pads char(2) initials; the history and the marks keep them trimmed.
void BindKey(QSqlQuery& query, const holidays::TypeKey& key) {
    query.addBindValue(key.company);
    query.addBindValue(key.initials.trimmed());
    query.addBindValue(key.type);
}

// A code of one letter; a blank for a null or empty one, which no day of this system holds.
char Code(const QVariant& value) {
    const QString text = value.toString().trimmed();
    // The trim makes a padded "F " read as 'F', so codes compare equal whichever table they come
    // from.
    return text.isEmpty() ? ' ' : text.front().toLatin1();
}

// Only a pair of nulls means that there was no value. If one column is filled, the class is kept
// with a blank for the other.
std::optional<DayClass> Codes(const QVariant& kind, const QVariant& working) {
    if (kind.isNull() && working.isNull()) {
        return std::nullopt;
    }
    return DayClass{Code(kind), Code(working)};
}

// Keeps null apart from empty text, because OriginText words a change without an origin
// differently from one whose origin it does not know.
std::optional<std::string> Optional(const QVariant& value) {
    if (value.isNull()) {
        return std::nullopt;
    }
    return value.toString().toStdString();
}

} // namespace

// An empty result means that the day has no row and the weekday default applies.
std::optional<StoredDay> ReadStoredDay(Database& db, const holidays::TypeKey& key,
                                       const QDate& day) {
    Statement query =
        db.Reuse("select tip_dias, ind_labo, act_usua, act_hora from gn_calen where " + kKeyWhere +
                 " and fec_cale = ?");
    BindKey(*query, key);
    query->addBindValue(db.BindDate(day));
    Database::Exec(query);
    if (!query->next()) {
        return std::nullopt;
    }
    return StoredDay{{Code(query->value(0)), Code(query->value(1))},
                     query->value(2).toString().trimmed().toStdString(),
                     Database::ReadDateTime(query->value(3))};
}

// The key and date are bound, while the limit goes into the SQL text as a number; being an int, it
// can add nothing but digits.
std::vector<Change> ReadChanges(Database& db, const holidays::TypeKey& key, const QDate& day,
                                int limit) {
    // The day's index gives the rows of one day in the order of their ids, newest last, so the
    // newest few are read without a sort whatever the table's size.
    Statement query =
        db.Reuse("select id, operation, old_tip_dias, old_ind_labo, new_tip_dias, new_ind_labo, "
                 "user_code, changed_at, client, origin, origin_ref from qgn_history where " +
                 kKeyWhere + " and fec_cale = ? order by id desc limit " + QString::number(limit));
    BindKey(*query, key);
    query->addBindValue(db.BindDate(day));
    Database::Exec(query);
    std::vector<Change> changes;
    while (query->next()) {
        Change change;
        change.id = query->value(0).toLongLong();
        change.operation = query->value(1).toString().toStdString();
        // The operation decides which side exists, whatever the columns hold: an insert has no
        // before and a delete no after. Explain relies on the empty after when it compares the
        // newest change with the stored row.
        if (change.operation != "insert") {
            change.before = Codes(query->value(2), query->value(3));
        }
        if (change.operation != "delete") {
            change.after = Codes(query->value(4), query->value(5));
        }
        change.user = query->value(6).toString().trimmed().toStdString();
        change.at = Database::ReadDateTime(query->value(7));
        change.client = query->value(8).toString().toStdString();
        change.origin = Optional(query->value(9));
        change.originRef = Optional(query->value(10));
        changes.push_back(std::move(change));
    }
    return changes;
}

// An empty result means that no mark is kept for the day, so rule names must then come from the
// present rules.
std::optional<Mark> ReadMark(Database& db, const holidays::TypeKey& key, const QDate& day) {
    Statement query = db.Reuse("select generation, rule_ids, tip_dias, ind_labo from "
                               "qgn_generated_days where " +
                               kKeyWhere + " and fec_cale = ?");
    BindKey(*query, key);
    query->addBindValue(db.BindDate(day));
    Database::Exec(query);
    if (!query->next()) {
        return std::nullopt;
    }
    Mark mark;
    mark.generation = query->value(0).toInt();
    // The ids are stored as one comma-separated text. Empty parts are dropped, so "a,,b" gives a
    // and b, and an empty column gives no ids rather than one blank id.
    for (const QString& id : query->value(1).toString().split(',', Qt::SkipEmptyParts)) {
        mark.ruleIds.push_back(id.toStdString());
    }
    mark.written = {Code(query->value(2)), Code(query->value(3))};
    return mark;
}

// The number may be the 0 that GenerationNumber gives for an unreadable reference; if no row has
// it, the result is empty and the reply goes without these details.
std::optional<Generation> ReadGeneration(Database& db, int number) {
    Statement query = db.Reuse("select first_year, last_year, act_usua, act_hora from "
                               "qgn_generations where generation = ?");
    query->addBindValue(number);
    Database::Exec(query);
    if (!query->next()) {
        return std::nullopt;
    }
    return Generation{number, query->value(0).toInt(), query->value(1).toInt(),
                      query->value(2).toString().trimmed().toStdString(),
                      Database::ReadDateTime(query->value(3))};
}

} // namespace qgn::server::explain
