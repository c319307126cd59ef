#pragma once

#include "server/core/common/Origin.h"
#include "server/core/common/Session.h"
#include "server/core/storage/Catalog.h"
#include "server/core/storage/Database.h"

#include <QString>
#include <QVariant>
#include <vector>

// One row of gn_tipca or gn_calen written as a provider's post asks (the month grid, the type
// dialogs), or as the seed stores its types: the session may write and use the row's company,
// the stamps are the server's (the session's user and its clock, whatever the client sent), the
// change and its history row commit together, and a type's delete takes its days (each with its
// history row) and its holiday marks with it.
namespace qgn::server::writes {

// A column of the table and the value a write gives it.
struct Column {
    const catalog::FieldDef* field;
    QVariant value;
};

const Column* FindColumn(const std::vector<Column>& columns, const QString& name);

// How a write commits: with the write group (a post of its own, the usual road), or inside the
// caller's transaction, which holds the write lock.
enum class Commit { Grouped, InTransaction };

// Each raises ApiError for the client: 403 for an audit user or a company the session may not
// use, 404 for a row (or the parent of a new one) that is not there, 409 for a key taken.
void InsertRow(Database& db, const sessions::Session& session, const history::Origin& origin,
               const catalog::TableDef& table, std::vector<Column> values,
               Commit commit = Commit::Grouped);
void UpdateRow(Database& db, const sessions::Session& session, const history::Origin& origin,
               const catalog::TableDef& table, const std::vector<Column>& key,
               std::vector<Column> values, Commit commit = Commit::Grouped);
void DeleteRow(Database& db, const sessions::Session& session, const history::Origin& origin,
               const catalog::TableDef& table, const std::vector<Column>& key);

} // namespace qgn::server::writes
