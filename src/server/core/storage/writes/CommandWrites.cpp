#include "server/core/storage/writes/CommandWrites.h"

#include "server/core/storage/writes/HistoryRows.h"

namespace qgn::server::writes {

void RunCommand(Database& db, const sessions::Session& session, const catalog::ProviderDef& command,
                const QVariantList& binds) {
    sessions::RequireWriter(session);
    sessions::RequireCompany(session, binds.front());
    auto writer = db.WriteLock();
    Transaction tx(db);
    // The commands on days are deletes of a type's days (DtsPBorrarCal): each removed day comes
    // back from the delete itself, so the history holds exactly the rows it took.
    const bool days = command.writes == &catalog::GnCalen();
    Statement query = db.Reuse(command.sql + (days ? history::ReturningDays() : QString()));
    for (const QVariant& bind : binds) {
        query->addBindValue(bind);
    }
    Database::Exec(query);
    if (days) {
        history::RecordDeletedDays(db, session, {history::OriginKind::Sql, {}}, *query, binds[0],
                                   binds[1], binds[2]);
    }
    tx.Commit();
}

} // namespace qgn::server::writes
