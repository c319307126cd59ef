/*
 * Puts a calendar day or a calendar type's name back to a given value and records that write as a
 * change of its own in the history. Both writers take the same path: read the current row through
 * LockedRow, build the row as it will be, run the SQL, then hand both rows to RecordChange. No
 * transaction is opened here, so the write and its history entry stand or fall together only
 * inside one held by the caller.
 */
#include "server/core/PutBackWrite.h"

#include "server/core/ApiError.h"
#include "server/core/Catalog.h"
#include "server/core/History.h"

#include <QDateTime>
#include <QSqlQuery>

namespace qgn::server::putback {

namespace {

// Drops the milliseconds, so 10:15:30.742 is bound as 10:15:30.000.
QVariant Now(Database& db) {
    const QDateTime now = QDateTime::currentDateTime();
    return db.BindDateTime(now.addMSecs(-now.time().msec()));
}

history::Row DayKey(Database& db, const TypeKey& key, const QDate& date) {
    return {{QStringLiteral("cod_empr"), key.company},
            {QStringLiteral("ini_tipc"), key.initials},
            {QStringLiteral("cod_tipc"), key.type},
            {QStringLiteral("fec_cale"), db.BindDate(date)}};
}

// Values bind by position, so the list must follow the order of the question marks in the SQL.
void Run(Database& db, const QString& sql, const QVariantList& values) {
    Statement query = db.Reuse(sql);
    for (const QVariant& value : values) {
        query->addBindValue(value);
    }
    Database::Exec(query);
}

} // namespace

void WriteDayBack(Database& db, const sessions::Session& session, const TypeKey& key,
                  const QDate& date, const DayValue& value, qint64 undone) {
    (void)undone;
    // Checked before gn_calen is touched, so a day is not put back under a type that no longer
    // exists.
    if (!CurrentName(db, key)) {
        throw ApiError::NotFound("El tipo de calendario ya no existe; no se puede restaurar "
                                 "su día " +
                                 DateWords(date).toStdString() + ".");
    }
    const history::Row dayKey = DayKey(db, key, date);
    const std::optional<history::Row> before = history::LockedRow(db, catalog::GnCalen(), dayKey);
    // Cut to eight characters: "administrador" is stored as "administ".
    const QVariant user = QString::fromStdString(session.user).left(8);
    const QVariant keyValues[] = {key.company, key.initials, key.type, db.BindDate(date)};
    // No value means the day is to have no row. If it already has none, nothing is written and no
    // history is recorded.
    if (!value) {
        if (!before) {
            return;
        }
        Run(db,
            "delete from gn_calen where cod_empr = ? and ini_tipc = ? and cod_tipc = ? and "
            "fec_cale = ?",
            {keyValues[0], keyValues[1], keyValues[2], keyValues[3]});
        history::RecordChange(db, session, catalog::GnCalen(), &*before, nullptr);
        return;
    }
    // An existing row is copied whole, so its other columns reach the history unchanged; a new one
    // starts from the key alone.
    history::Row after = before ? *before : dayKey;
    after[QStringLiteral("tip_dias")] = value->tipDias;
    after[QStringLiteral("ind_labo")] = value->indLabo;
    if (before) {
        Run(db,
            "update gn_calen set tip_dias = ?, ind_labo = ?, act_usua = ?, act_hora = ?, "
            "act_esta = 'M' where cod_empr = ? and ini_tipc = ? and cod_tipc = ? and "
            "fec_cale = ?",
            {value->tipDias, value->indLabo, user, Now(db), keyValues[0], keyValues[1],
             keyValues[2], keyValues[3]});
        history::RecordChange(db, session, catalog::GnCalen(), &*before, &after);
        return;
    }
    // A row created here is marked 'A', while the update above marks 'M'.
    Run(db,
        "insert into gn_calen (cod_empr, ini_tipc, cod_tipc, fec_cale, tip_dias, ind_labo, "
        "act_usua, act_hora, act_esta) values (?, ?, ?, ?, ?, ?, ?, ?, 'A')",
        {keyValues[0], keyValues[1], keyValues[2], keyValues[3], value->tipDias, value->indLabo,
         user, Now(db)});
    history::RecordChange(db, session, catalog::GnCalen(), nullptr, &after);
}

void WriteNameBack(Database& db, const sessions::Session& session, const TypeKey& key,
                   const QVariant& name, qint64 undone) {
    (void)undone;
    const history::Row typeKey{{QStringLiteral("cod_empr"), key.company},
                               {QStringLiteral("ini_tipc"), key.initials},
                               {QStringLiteral("cod_tipc"), key.type}};
    const std::optional<history::Row> before = history::LockedRow(db, catalog::GnTipca(), typeKey);
    if (!before) {
        throw ApiError::NotFound("El tipo de calendario ya no existe; no se puede restaurar su "
                                 "nombre.");
    }
    // Starting from the full row leaves nom_tipc as the one column set anew between the two rows
    // recorded.
    history::Row after = *before;
    after[QStringLiteral("nom_tipc")] = name;
    Run(db, "update gn_tipca set nom_tipc = ? where cod_empr = ? and ini_tipc = ? and cod_tipc = ?",
        {name, key.company, key.initials, key.type});
    history::RecordChange(db, session, catalog::GnTipca(), &*before, &after);
}

} // namespace qgn::server::putback
