#pragma once

#include "server/core/common/Session.h"
#include "server/core/storage/Catalog.h"
#include "server/core/storage/Database.h"

#include <QVariantList>

// The statements EjecutarSQL may run (the catalog's commands), committed each in its own
// transaction with the history of what they changed, of origin "sql".
namespace qgn::server::writes {

// Runs command bound with binds (its parameters, then the session's user); binds[0] is the
// company, which the session must be allowed to use. Raises ApiError for an audit user or a
// company not allowed, DbError when the database refuses the statement.
void RunCommand(Database& db, const sessions::Session& session, const catalog::ProviderDef& command,
                const QVariantList& binds);

} // namespace qgn::server::writes
