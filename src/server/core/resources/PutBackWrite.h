#pragma once

#include "server/core/common/Session.h"
#include "server/core/resources/PutBackHistory.h"
#include "server/core/storage/Database.h"

// The one place where putting a change back writes: through the write service (writes/), each
// day or name with its history row, origin "restauración" and, as the origin's reference, the id of
// the change it undoes, so that a put-back can itself be undone. Runs inside the caller's
// transaction and write lock.
namespace qgn::server::putback {

// Gives the day of the type the value (none: deletes the day), undoing the change undone.
void WriteDayBack(Database& db, const sessions::Session& session, const TypeKey& key,
                  const QDate& date, const DayValue& value, qint64 undone);

// Gives the type its name again, undoing the change undone.
void WriteNameBack(Database& db, const sessions::Session& session, const TypeKey& key,
                   const QVariant& name, qint64 undone);

} // namespace qgn::server::putback
