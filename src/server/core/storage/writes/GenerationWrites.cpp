/*
 * Stores one generation of holidays: a numbered row for the generation, the days it writes, and a
 * mark on each day that rules produced. The number comes first, because the marks and the
 * history's origin both carry it. Days go through a DayWriter that shares the caller's history
 * batch, while marks are written directly. The shorter WriteGeneration supplies that batch and
 * flushes it; ForgetType removes the marks, generations and settings of a type.
 */
#include "server/core/storage/writes/GenerationWrites.h"

#include "server/core/common/ApiError.h"
#include "server/core/storage/writes/Stamp.h"

#include <QStringList>

namespace qgn::server::writes {

namespace {

const QString kKeyWhere = QStringLiteral("cod_empr = ? and ini_tipc = ? and cod_tipc = ?");

// Fills the first three open places of the query, so values that stand before the key must be
// added earlier and the rest after.
void BindKey(QSqlQuery& query, const TypeKey& key) {
    query.addBindValue(key.company);
    query.addBindValue(key.initials);
    query.addBindValue(key.type);
}

// Ids keep their order and are not escaped: "a" and "b" give "a,b".
QString JoinIds(const std::vector<std::string>& ids) {
    QStringList list;
    for (const std::string& id : ids) {
        list << QString::fromStdString(id);
    }
    return list.join(',');
}

QString Code(char c) {
    return QString(QChar(c));
}

DayValue ValueOf(const qv::calendar::DayClass& value) {
    return {QChar(value.tipoDia), QChar(value.laborable)};
}

// Numbers run across all types, since the maximum is taken over the whole table: 1 when it is
// empty, 8 when the highest is 7.
int NextGeneration(Database& db, const sessions::Session& session, const Generation& generation,
                   const QVariant& now) {
    QSqlQuery last = db.Prepare("select coalesce(max(generation), 0) + 1 from qgn_generations");
    Database::Exec(last);
    const int number = last.next() ? last.value(0).toInt() : 1;
    QSqlQuery insert = db.Prepare(
        "insert into qgn_generations (generation, cod_empr, ini_tipc, cod_tipc, first_year, "
        "last_year, act_usua, act_hora) values (?, ?, ?, ?, ?, ?, ?, ?)");
    insert.addBindValue(number);
    BindKey(insert, generation.key);
    insert.addBindValue(generation.firstYear);
    insert.addBindValue(generation.lastYear);
    insert.addBindValue(QString::fromStdString(session.user));
    insert.addBindValue(now);
    // Reading the maximum reserves nothing, so two writers may arrive at the same number. The
    // insert that then breaks uniqueness becomes a conflict the user can act on; other errors pass
    // on unchanged.
    try {
        Database::Exec(insert);
    } catch (const DbError& error) {
        if (error.GetKind() == DbError::Kind::UniqueViolation) {
            throw ApiError::Conflict("Otra generación de festivos se guardó al mismo tiempo; "
                                     "vuelva a generar la vista previa y aplíquela de nuevo.");
        }
        throw;
    }
    return number;
}

} // namespace

int WriteGeneration(Database& db, const sessions::Session& session, const Generation& generation) {
    // Every day written is recorded in the change history, in this same transaction.
    history::Batch changes(db, session, {history::OriginKind::Rules, {}});
    // The origin given above has no number yet; the call sets the numbered one before it writes a
    // day.
    const int number = WriteGeneration(db, session, generation, changes);
    changes.Flush();
    return number;
}

int WriteGeneration(Database& db, const sessions::Session& session, const Generation& generation,
                    history::Batch& changes) {
    sessions::RequireWriter(session);
    sessions::RequireCompany(session, generation.key.company);
    const int number = NextGeneration(db, session, generation, Stamp(db));
    const QString named = QString::number(number);

    DayWriter days(db, session, generation.key, changes);
    // A day holds one mark: a later generation that writes it again replaces the number, the rules
    // and the codes instead of failing on the key.
    Statement mark = db.Reuse(
        "insert into qgn_generated_days (cod_empr, ini_tipc, cod_tipc, fec_cale, generation, "
        "rule_ids, tip_dias, ind_labo) values (?, ?, ?, ?, ?, ?, ?, ?) on conflict (cod_empr, "
        "ini_tipc, cod_tipc, fec_cale) do update set generation = excluded.generation, "
        "rule_ids = excluded.rule_ids, tip_dias = excluded.tip_dias, "
        "ind_labo = excluded.ind_labo");
    Statement unmark =
        db.Reuse("delete from qgn_generated_days where " + kKeyWhere + " and fec_cale = ?");

    days.SetOrigin({history::OriginKind::Rules, named});
    for (const GeneratedDay& day : generation.days) {
        // An update runs at once, but an insert may wait until the flush below, so a mark can be
        // stored before its day within the transaction.
        if (day.stored) {
            days.Update(day.date, ValueOf(day.value));
        } else {
            days.Insert(day.date, ValueOf(day.value));
        }
        // No rule stands behind this day any more, so its mark goes; when there is none, the
        // delete simply matches no row.
        if (day.ruleIds.empty()) {
            BindKey(*unmark, generation.key);
            unmark->addBindValue(db.BindDate(ToQDate(day.date)));
            Database::Exec(unmark);
            continue;
        }
        BindKey(*mark, generation.key);
        mark->addBindValue(db.BindDate(ToQDate(day.date)));
        mark->addBindValue(number);
        mark->addBindValue(JoinIds(day.ruleIds));
        mark->addBindValue(Code(day.value.tipoDia));
        mark->addBindValue(Code(day.value.laborable));
        Database::Exec(mark);
    }
    // Changes the origin for the filled days only: when the next history row arrives, the batch
    // first stores those waiting under the old origin.
    days.SetOrigin({history::OriginKind::Year, named});
    for (const auto& [day, value] : generation.filled) {
        days.Insert(day, ValueOf(value));
    }
    // Stores the days still waiting, but not the history rows, which stay in the caller's batch.
    days.Flush();
    return number;
}

void ForgetType(Database& db, const TypeKey& key) {
    for (const QString& table :
         {QStringLiteral("qgn_generated_days"), QStringLiteral("qgn_generations"),
          QStringLiteral("qgn_holiday_settings")}) {
        // A table name cannot be a bound value, so it is joined into the text from the fixed list
        // above; the key is bound.
        QSqlQuery query = db.Prepare("delete from " + table + " where " + kKeyWhere);
        BindKey(query, key);
        Database::Exec(query);
    }
}

} // namespace qgn::server::writes
