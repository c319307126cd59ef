/*
 * Keeps prepared SQLite statements for one connection, found again by their SQL text, and binds Qt
 * values to them by type. Get returns a kept statement or prepares a new one; a new connection
 * handle or a full store finalizes what was kept before. Bindable and Bind go together: a value
 * Bindable accepts has a branch in Bind, so the two switches must change together.
 */
#include "server/core/storage/detail/SqliteStatements.h"

#include "server/core/storage/Database.h"

#include <sqlite3.h>
#include <string>

namespace qgn::server {

namespace {
// At this count the next new text empties the whole store instead of evicting one entry: the 65th
// distinct text finalizes the 64 before it.
constexpr qsizetype kMaxKept = 64;
} // namespace

SqliteStatements::~SqliteStatements() {
    ClearLocked();
}

sqlite3_stmt* SqliteStatements::Get(sqlite3* handle, const QString& sql) {
    std::lock_guard lock(m_mutex);
    if (handle != m_handle) {
        ClearLocked();
        m_handle = handle;
    }
    if (const auto found = m_kept.constFind(sql); found != m_kept.constEnd()) {
        return found.value();
    }
    sqlite3_stmt* statement = nullptr;
    // Every request may send its own set of columns, each set a text of its own: the kept
    // statements stay few.
    if (m_kept.size() >= kMaxKept) {
        ClearLocked();
        // ClearLocked has set the handle to null; left so, the next Get would take the connection
        // for a new one and finalize the statement prepared below.
        m_handle = handle;
    }
    const QByteArray text = sql.toUtf8();
    const int prepared = sqlite3_prepare_v3(handle, text.constData(), static_cast<int>(text.size()),
                                            SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (prepared != SQLITE_OK) {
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

// Takes no lock itself, since Get and Clear call it holding m_mutex, which is not recursive.
void SqliteStatements::ClearLocked() {
    for (sqlite3_stmt* statement : std::as_const(m_kept)) {
        sqlite3_finalize(statement);
    }
    m_kept.clear();
    m_handle = nullptr;
}

namespace {

// Null as QtSql's driver binds it: a null value, or a text that is null.
bool IsNull(const QVariant& value) {
    return value.isNull() || (value.typeId() == QMetaType::QString &&
                              static_cast<const QString*>(value.constData())->isNull());
}

} // namespace

bool Bindable(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QString:
        return true;
    default:
        return IsNull(value);
    }
}

int Bind(sqlite3_stmt* statement, int index, const QVariant& value) {
    if (IsNull(value)) {
        return sqlite3_bind_null(statement, index);
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
        return sqlite3_bind_int(statement, index, value.toInt());
    // An unsigned value may exceed an int: 3000000000 fits only the 64-bit call.
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return sqlite3_bind_int64(statement, index, value.toLongLong());
    case QMetaType::Double:
        return sqlite3_bind_double(statement, index, value.toDouble());
    case QMetaType::QString: {
        const QString* text = static_cast<const QString*>(value.constData());
        // The length is in bytes, two per UTF-16 unit: a ten-character date passes 20.
        return sqlite3_bind_text16(statement, index, text->utf16(),
                                   static_cast<int>(text->size()) * 2, SQLITE_STATIC);
    }
    default:
        return SQLITE_MISMATCH;
    }
}

} // namespace qgn::server
