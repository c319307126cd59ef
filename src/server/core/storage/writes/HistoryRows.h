#pragma once

#include "server/core/common/Origin.h"
#include "server/core/common/Session.h"
#include "server/core/storage/Catalog.h"
#include "server/core/storage/Database.h"

#include <QDate>
#include <QString>
#include <QVariant>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The rows of the change history of days (gn_calen) and calendar types (gn_tipca), kept in
// qgn_history. Only the write service (this folder) stores them: each changed row is recorded
// inside the transaction of its change, so that a change rolled back leaves no row behind and a
// committed one leaves exactly one, with where the change came from (Origin). Nothing a client
// sends writes the table: no provider and no EjecutarSQL statement names it.
namespace qgn::server::history {

// A row of gn_calen or gn_tipca: column name (lower case) -> value as bound or read.
using Row = std::map<QString, QVariant>;

// The history rows of one write that changes many days, stored many to a statement so that a
// bulk write pays one insert per batch of days rather than one per day. The session's
// user and client address and the server's clock are taken once, when the batch begins, so
// every row of the write carries the same stamp. Rows are stored as the batch fills and by
// Flush, which must run before the transaction commits; a batch dropped with rows unstored
// (because the write failed) leaves them to the rollback. Binding a value costs more than the
// database's own work on a row, so what the rows of a statement share (company, initials, type,
// user, stamp, client, origin and, where they all have it, the operation) is bound once, and
// what each row has of its own goes in one more value, a JSON list that the database takes
// apart: a day whose codes are single letters or nulls as one text of fixed layout, any other
// day or type as a list of its values. Rows of another type or origin, or of another of those
// forms, begin a statement of their own.
class Batch {
public:
    Batch(Database& db, const sessions::Session& session, const Origin& origin);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // The origin of the rows recorded from here on.
    void SetOrigin(const Origin& origin);

    // Stores the rows still waiting; raises DbError when they cannot be stored.
    void Flush();

private:
    friend void RecordChange(Batch& batch, const catalog::TableDef& table, const Row* before,
                             const Row* after);
    void Add(const catalog::TableDef& table, const Row* before, const Row* after);

    Database& m_db;
    bool m_sqlite;
    QVariant m_user;
    QVariant m_stamp;
    QVariant m_client;
    // The origin of the rows to come, and that of the rows waiting.
    QVariant m_origin;
    QVariant m_originRef;
    QVariant m_waitingOrigin;
    QVariant m_waitingOriginRef;
    // How the rows waiting are written: days as compact rows or as lists, or types.
    enum class Form { CompactDays, Days, Types };
    // What the rows waiting share.
    Form m_form = Form::CompactDays;
    int m_company = 0;
    QString m_initials;
    int m_type = 0;
    // Each waiting row's JSON text but its operation, left open: m_ends[i] is where row i ends
    // in m_rows, m_operations[i] its operation.
    std::string m_rows;
    std::vector<std::size_t> m_ends;
    std::vector<const QString*> m_operations;
    std::string m_list;
    int m_unhandledExceptions;
};

// Records the change of one row of table (gn_calen or gn_tipca): an insert when there is no
// before, a delete when there is no after, else an update. The row names the session's user,
// the server's clock, the session's client address and the origin. A change that moves a row to
// another key is recorded as the delete of the old key and the insert of the new one, so that
// the history of each key stays complete. Raises DbError when the row cannot be stored, which
// must fail the change.
void RecordChange(Database& db, const sessions::Session& session, const Origin& origin,
                  const catalog::TableDef& table, const Row* before, const Row* after);

// The same, for one of many changes of a write: the row joins the batch, which stores it with
// the others (see Batch).
void RecordChange(Batch& batch, const catalog::TableDef& table, const Row* before,
                  const Row* after);

// On SQLite, records the update (set holds the columns it sets) or, without set, the delete of
// the row of table under key, before the change runs: one statement copies what the row holds
// into the history row beside the new values, so that nothing is read back first. SQLite has
// one writer at a time, so the row cannot change between this and the change itself. The
// change must keep the row's key (see RecordChange for one that moves it). Returns false,
// recording nothing, when no row has that key; raises DbError when the row cannot be stored.
bool RecordInPlace(Database& db, const sessions::Session& session, const Origin& origin,
                   const catalog::TableDef& table, const Row& key, const Row* set);

// The current row of table under key (its key columns), locked against other writers until the
// transaction ends, or nothing when there is none. What an update or delete records as before.
std::optional<Row> LockedRow(Database& db, const catalog::TableDef& table, const Row& key);

// The text appended to a delete from gn_calen so that it hands back the rows it removed.
QString ReturningDays();

// Records the days a delete with ReturningDays() removed, as read from its query; company,
// initials and type are those the delete was bound with.
void RecordDeletedDays(Database& db, const sessions::Session& session, const Origin& origin,
                       QSqlQuery& deleted, const QVariant& company, const QVariant& initials,
                       const QVariant& type);

// Deletes the history recorded before the day (its changes on that day are kept); returns how
// many rows went. A prune that empties the table lets SQLite number the next change 1 again.
int Prune(Database& db, const QDate& before);

} // namespace qgn::server::history
