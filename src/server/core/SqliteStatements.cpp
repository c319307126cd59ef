/*
 * Keeps prepared SQLite statements by their SQL text, so repeated SQL on one connection is
 * compiled once. ClearLocked takes no lock itself, since Get and Clear call it while holding
 * m_mutex, which one thread cannot lock twice.
 */
#include "server/core/SqliteStatements.h"

#include "server/core/Database.h"

#include <sqlite3.h>
#include <string>

namespace qgn::server {

SqliteStatements::~SqliteStatements() {
    ClearLocked();
}

sqlite3_stmt* SqliteStatements::Get(sqlite3* handle, const QByteArray& sql) {
    std::lock_guard lock(m_mutex);
    if (handle != m_handle) {
        ClearLocked();
        m_handle = handle;
    }
    if (const auto found = m_kept.constFind(sql); found != m_kept.constEnd()) {
        return found.value();
    }
    sqlite3_stmt* statement = nullptr;
    const int prepared = sqlite3_prepare_v3(handle, sql.constData(), static_cast<int>(sql.size()),
                                            SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (prepared != SQLITE_OK) {
        // A failed prepare leaves the pointer null, which sqlite3_finalize accepts; nothing enters
        // m_kept, so the same SQL is prepared afresh next time.
        sqlite3_finalize(statement);
        throw DbError(DbError::Kind::Other,
                      std::string(sqlite3_errstr(prepared)) + ": " + sqlite3_errmsg(handle));
    }
    m_kept.insert(sql, statement);
    return statement;
}

void SqliteStatements::Clear() {
    std::lock_guard lock(m_mutex);
    ClearLocked();
}

void SqliteStatements::ClearLocked() {
    for (sqlite3_stmt* statement : std::as_const(m_kept)) {
        sqlite3_finalize(statement);
    }
    m_kept.clear();
    m_handle = nullptr;
}

} // namespace qgn::server
