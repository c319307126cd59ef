#pragma once

#include <QByteArray>
#include <QHash>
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
    sqlite3_stmt* Get(sqlite3* handle, const QByteArray& sql);
    // Finalizes every statement.
    void Clear();

private:
    void ClearLocked();

    // The owner's thread uses the statements; the database's destructor may clear them from
    // another thread once that thread is idle.
    std::mutex m_mutex;
    sqlite3* m_handle = nullptr;
    QHash<QByteArray, sqlite3_stmt*> m_kept;
};

} // namespace qgn::server
