#pragma once

#include <QDateTime>

namespace qgn::server::clock {

// The local time now, to the whole second, as stamps and sessions keep it. Turning the system's
// clock into local time looks the zone up each time, a good part of a short request when done a
// few times in it; the time of the current second is kept per thread instead.
QDateTime LocalSecond();

} // namespace qgn::server::clock
