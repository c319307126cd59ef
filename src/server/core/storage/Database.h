#pragma once

#include "server/core/storage/Dialect.h"
#include "server/core/storage/Dsn.h"
#include "server/core/storage/WriteGroup.h"
#include "server/core/storage/WriterQueue.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qgn::server {

// A prepared statement of the calling thread's connection, kept there for the next request of
// the same text so that the statement is not compiled (on PostgreSQL, not prepared in a round
// trip) again. Its results are released when the handle goes, so that no statement of an idle
// connection keeps SQLite's read snapshot open between requests.
class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    QSqlQuery& operator*() { return *m_query; }
    QSqlQuery* operator->() { return m_query; }

private:
    friend class Database;
    // Borrows a kept query and marks it free again on destruction.
    Statement(QSqlQuery* kept, bool* busy) : m_query(kept), m_busy(busy) {}
    // Owns a query of its own, for a text already in use further up the same thread.
    explicit Statement(QSqlQuery own) : m_own(std::move(own)), m_query(&m_own), m_busy(nullptr) {}

    QSqlQuery m_own;
    QSqlQuery* m_query;
    bool* m_busy;
};

// A failed statement. The text is for the server's own diagnostics; what a client reads is
// built from Kind() by the caller, never from the database's message.
class DbError : public std::runtime_error {
public:
    // Full: the database's disk (or its quota) has no room for the change.
    enum class Kind { Other, UniqueViolation, ForeignKey, Connection, Full };
    DbError(Kind kind, const std::string& text) : std::runtime_error(text), m_kind(kind) {}
    Kind GetKind() const { return m_kind; }

private:
    Kind m_kind;
};

// One database served by the application server. A QSqlDatabase belongs to the thread that
// opened it, so each calling thread gets its own connection, opened on first use and closed
// when the thread ends or this object goes away.
class Database {
public:
    // Opens nothing yet. With mustExist a missing SQLite file is an error rather than a new
    // empty database.
    Database(DsnTarget target, bool mustExist);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Engine GetEngine() const { return m_target.engine; }
    // How this database's SQL says what the engines say differently.
    const Dialect& Sql() const { return m_dialect; }
    const DsnTarget& Target() const { return m_target; }

    // This thread's connection; raises DbError(Connection) when it cannot be opened.
    QSqlDatabase Connection();

    // Closes this thread's connection when it no longer answers (its server restarted), so
    // that the next use opens a new one; true when it did. Costs a round trip: for after a
    // failure, not before every request.
    bool DropIfBroken();

    // Where SQLite keeps one (PRAGMA data_version): this thread's connection and the count of
    // commits other connections made to the file. While the mark stays the same, nothing but
    // this connection has changed the database, so a row this connection read, and has not
    // written since, still holds. PostgreSQL keeps no such count: nullopt there.
    struct CommitMark {
        std::uint64_t connection = 0;
        qint64 version = 0;
        bool operator==(const CommitMark&) const = default;
    };
    std::optional<CommitMark> OthersCommitMark();

    // How many statements that may change data this thread has run successfully, on any
    // database: a request that failed with the count unchanged wrote nothing, and may be run
    // again.
    static std::uint64_t WritesOnThisThread();
    // Statements run for this thread's request by another thread (the writer that committed
    // this thread's change with others') count here, and are taken off the thread that ran them.
    static void AddWritesOnThisThread(std::int64_t count);

    // SQLite takes one writer at a time; without this lock writers of one process would meet
    // in SQLite's busy handler and sleep there. Writers take their turns in arrival order.
    // PostgreSQL needs no such lock.
    std::unique_lock<WriterQueue> WriteLock();
    // The same without waiting: nullopt when another writer of this process holds it now.
    std::optional<std::unique_lock<WriterQueue>> TryWriteLock();
    // Runs `write` on this thread's connection without waiting for another connection's writer
    // to the same SQLite file (another process, say): a file that is busy fails the statement at
    // once, as a DbError of kind Other, instead of after the busy timeout. On PostgreSQL it
    // simply runs `write`.
    void WithoutBusyWait(const std::function<void()>& write);

    // Runs `change` inside a transaction and returns once it is committed, or throws its
    // error. On PostgreSQL the transaction is the change's own. On SQLite the changes of
    // requests that wait for the writer at the same time share one transaction and one commit
    // (see WriteGroup), so `change` may run on another thread and, when that shared commit
    // fails, once more on this one.
    void Write(const std::function<void()>& change);
    // For tests and diagnostics: how many wait, how many commits were shared.
    const WriteGroup& Group() const { return m_group; }

    // Dates travel as ISO text on SQLite (so that ranges compare as text) and as typed values
    // on PostgreSQL.
    QVariant BindDate(const QDate& date) const;
    QVariant BindDateTime(const QDateTime& dateTime) const;
    static QDate ReadDate(const QVariant& value);
    static QDateTime ReadDateTime(const QVariant& value);

    QSqlQuery Prepare(const QString& sql);
    // The same as Prepare, kept prepared for this thread's next use of the same text.
    Statement Reuse(const QString& sql);
    // Runs sql with binds on a kept SQLite statement (see KeptSqlite) and sets affected to the
    // rows it changed; false, having run nothing, on PostgreSQL or when a value is not one
    // SQLite's own binding takes as QtSql does (see Bindable). Raises DbError as Exec does.
    bool ExecBound(const QString& sql, const QVariantList& binds, int& affected);
    static void Exec(QSqlQuery& query);
    static void Exec(Statement& statement) { Exec(*statement); }
    void ExecDirect(const QString& sql);
    // The same for a statement without values that runs again and again (BEGIN, COMMIT): kept
    // prepared where the engine allows.
    void ExecKept(const QString& sql);

private:
    // SQLite only: a statement of this thread's connection prepared through SQLite's own calls,
    // kept until the connection closes, which finalizes it. For a statement run so often that
    // QtSql's binding (a placeholder name built and looked up per value) is most of its cost.
    // The caller steps it, resets it, clears its bindings at once and counts what it wrote.
    sqlite3_stmt* KeptSqlite(const QString& sql);
    // The error of a statement run through SQLite's own calls, of the kind QtSql's driver
    // gives the same failure: a constraint by its name, anything else of the step a
    // connection error.
    static DbError SqliteError(sqlite3* handle, int code);
    QSqlDatabase OpenNew(const QString& name);

    struct Registry;
    DsnTarget m_target;
    Dialect m_dialect;
    std::uint64_t m_instance;
    std::shared_ptr<Registry> m_registry;
    WriterQueue m_writers;
    WriteGroup m_group;
};

// Begins on construction and rolls back on destruction unless committed.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

private:
    Database& m_db;
    bool m_open = false;
};

} // namespace qgn::server
