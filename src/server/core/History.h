#pragma once

#include "server/core/Catalog.h"
#include "server/core/Database.h"
#include "server/core/Sessions.h"

#include <QDate>
#include <QString>
#include <QVariant>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

struct sqlite3_stmt;

// The change history of days (gn_calen) and calendar types (gn_tipca), kept in qgn_history.
// Every path of the server that changes either table records each changed row through
// RecordChange, inside the transaction of the change, so that a change rolled back leaves no
// row behind and a committed one leaves exactly one. Nothing a client sends writes the table:
// no provider and no EjecutarSQL statement names it.
namespace qgn::server::history {

using nlohmann::json;

// A row of gn_calen or gn_tipca: column name (lower case) -> value as bound or read.
using Row = std::map<QString, QVariant>;

// The history rows of one write that changes many days, stored many to a statement so that a
// bulk write pays one insert per batch of days rather than one per day. The session's
// user and client address and the server's clock are taken once, when the batch begins, so
// every row of the write carries the same stamp. Rows are stored as the batch fills and by
// Flush, which must run before the transaction commits; a batch dropped with rows unstored
// (because the write failed) leaves them to the rollback. On SQLite a full batch is bound
// through SQLite's own calls on a statement the batch keeps: QtSql builds a placeholder
// name and looks it up for each value it binds, which cost a bulk write most of its history.
class Batch {
public:
    Batch(Database& db, const sessions::Session& session);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // Stores the rows still waiting; raises DbError when they cannot be stored.
    void Flush();

private:
    friend void RecordChange(Batch& batch, const catalog::TableDef& table, const Row* before,
                             const Row* after);
    void Add(const catalog::TableDef& table, const Row* before, const Row* after);
    void Store(int rows, int first);
    void StoreOnSqlite(int first);

    Database& m_db;
    bool m_sqlite;
    sqlite3_stmt* m_full = nullptr;
    std::string m_text;
    QVariant m_user;
    QVariant m_stamp;
    QVariant m_client;
    std::vector<QVariant> m_values;
    int m_unhandledExceptions;
};

// Records the change of one row of table (gn_calen or gn_tipca): an insert when there is no
// before, a delete when there is no after, else an update. The row names the session's user,
// the server's clock and the session's client address. A change that moves a row to another
// key is recorded as the delete of the old key and the insert of the new one, so that the
// history of each key stays complete. Raises DbError when the row cannot be stored, which
// must fail the change.
void RecordChange(Database& db, const sessions::Session& session, const catalog::TableDef& table,
                  const Row* before, const Row* after);

// The same, for one of many changes of a write: the row joins the batch, which stores it with
// the others (see Batch).
void RecordChange(Batch& batch, const catalog::TableDef& table, const Row* before,
                  const Row* after);

// The current row of table under key (its key columns), locked against other writers until the
// transaction ends, or nothing when there is none. What an update or delete records as before.
std::optional<Row> LockedRow(Database& db, const catalog::TableDef& table, const Row& key);

// The text appended to a delete from gn_calen so that it hands back the rows it removed.
QString ReturningDays();

// Records the days a delete with ReturningDays() removed, as read from its query; company,
// initials and type are those the delete was bound with.
void RecordDeletedDays(Database& db, const sessions::Session& session, QSqlQuery& deleted,
                       const QVariant& company, const QVariant& initials, const QVariant& type);

// POST /v1/history: the changes of one calendar type, newest first, a page at a time (see
// docs/protocol.md). Audit users may read; a company the user may not use is refused.
json List(Database& db, const sessions::Session& session, const json& request);

// Deletes the history recorded before the day (its changes on that day are kept); returns how
// many rows went. A prune that empties the table lets SQLite number the next change 1 again.
int Prune(Database& db, const QDate& before);

} // namespace qgn::server::history
