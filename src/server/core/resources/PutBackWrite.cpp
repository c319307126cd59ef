/*
 * Turns the old value of one day or one type name into a call to the shared write layer, marked
 * with a restore origin that names the undone change, and relies on its caller for the write lock,
 * the transaction and the commit.
 */
#include "server/core/resources/PutBackWrite.h"

#include "server/core/common/ApiError.h"
#include "server/core/common/Origin.h"
#include "server/core/storage/Catalog.h"
#include "server/core/storage/writes/DayWrites.h"
#include "server/core/storage/writes/RowWrites.h"

namespace qgn::server::putback {

namespace {

// The id of the undone change is the origin's reference, as decimal text.
history::Origin Undoing(qint64 undone) {
    return {history::OriginKind::Restore, QString::number(undone)};
}

} // namespace

void WriteDayBack(Database& db, const sessions::Session& session, const TypeKey& key,
                  const QDate& date, const DayValue& value, qint64 undone) {
    // A day is stored only while its type is: a put-back does not bring a day back into a
    // type deleted since.
    if (!CurrentName(db, key)) {
        throw ApiError::NotFound("El tipo de calendario ya no existe; no se puede restaurar su "
                                 "día " +
                                 DateWords(date).toStdString() + ".");
    }
    // The value starts out empty and stays so when the day had no row to go back to.
    writes::DayChange change{date, std::nullopt};
    if (value) {
        change.value = writes::DayValue{value->tipDias.front(), value->indLabo.front()};
    }
    writes::WriteDays(db, session, Undoing(undone), {key.company, key.initials, key.type},
                      {change});
}

void WriteNameBack(Database& db, const sessions::Session& session, const TypeKey& key,
                   const QVariant& name, qint64 undone) {
    const catalog::TableDef& table = catalog::GnTipca();
    const std::vector<writes::Column> where{{table.Find("cod_empr"), key.company},
                                            {table.Find("ini_tipc"), key.initials},
                                            {table.Find("cod_tipc"), key.type}};
    // Runs inside the caller's transaction, so a restore commits its days and the name together;
    // the name is passed as the history holds it, null included.
    writes::UpdateRow(db, session, Undoing(undone), table, where, {{table.Find("nom_tipc"), name}},
                      writes::Commit::InTransaction);
}

} // namespace qgn::server::putback
