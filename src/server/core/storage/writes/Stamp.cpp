/*
 * Leaves the bound form of the local time to the database passed.
 */
#include "server/core/storage/writes/Stamp.h"

#include "server/core/common/LocalClock.h"

namespace qgn::server::writes {

QVariant Stamp(Database& db) {
    return db.BindDateTime(clock::LocalSecond());
}

} // namespace qgn::server::writes
