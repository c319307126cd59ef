#include "server/core/storage/writes/Stamp.h"

#include <QDateTime>

namespace qgn::server::writes {

QVariant Stamp(Database& db) {
    const QDateTime now = QDateTime::currentDateTime();
    return db.BindDateTime(now.addMSecs(-now.time().msec()));
}

} // namespace qgn::server::writes
