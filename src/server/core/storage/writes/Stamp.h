#pragma once

#include "server/core/storage/Database.h"

#include <QVariant>

namespace qgn::server::writes {

// The server's clock to the second, bound as the stamp of a row (act_hora) and of its history:
// whatever a client sends as the stamp, the server's own clock is what is stored.
QVariant Stamp(Database& db);

} // namespace qgn::server::writes
