/*
 * Compares the epoch second with the one this thread last converted, and converts again only when
 * the two differ.
 */
#include "server/core/common/LocalClock.h"

namespace qgn::server::clock {

QDateTime LocalSecond() {
    thread_local qint64 second = -1;
    thread_local QDateTime local;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (now != second) {
        local = QDateTime::fromSecsSinceEpoch(now);
        second = now;
    }
    return local;
}

} // namespace qgn::server::clock
