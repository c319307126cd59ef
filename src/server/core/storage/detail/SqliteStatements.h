#pragma once

#include <QHash>
#include <QString>
#include <QVariant>
#include <mutex>

struct sqlite3;
struct sqlite3_stmt;

namespace qgn::server {

// Statements prepared through SQLite's own calls on one connection, kept for its next request.
// QtSql finalizes only its own statements when it closes a connection; one of these left
// behind makes that close fail and keeps the file open, so the owner of the connection calls
// Clear before every close or re-open. A statement is reset by its user right after its step,
// so that none holds a read snapshot or a bound text between requests.
class SqliteStatements {
public:
    SqliteStatements() = default;
    ~SqliteStatements();
    SqliteStatements(const SqliteStatements&) = delete;
    SqliteStatements& operator=(const SqliteStatements&) = delete;

    // The statement of sql on handle, prepared on first use; raises DbError when SQLite refuses
    // it. Statements of another handle (the connection was re-opened) are finalized first.
    // The pointer holds until the next Get: a statement is stepped and reset before another
    // one is asked for.
    sqlite3_stmt* Get(sqlite3* handle, const QString& sql);
    // Finalizes every statement.
    void Clear();

private:
    void ClearLocked();

    // The owner's thread uses the statements; the database's destructor may clear them from
    // another thread once that thread is idle.
    std::mutex m_mutex;
    sqlite3* m_handle = nullptr;
    QHash<QString, sqlite3_stmt*> m_kept;
};

// Whether Bind takes the value as QtSql's SQLite driver would bind it: null, a whole number, a
// double or a text. Anything else is left to QtSql.
bool Bindable(const QVariant& value);
// Binds a Bindable value at index (from 1). A text is bound without a copy: the value must
// outlive the statement's step.
int Bind(sqlite3_stmt* statement, int index, const QVariant& value);

} // namespace qgn::server
