#include "server/core/storage/Database.h"

#include "server/core/common/IsoText.h"
#include "server/core/storage/detail/SqliteStatements.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <unordered_map>

namespace qgn::server {

namespace {

std::atomic<std::uint64_t> g_nextInstance{1};

struct KeptQuery {
    QSqlQuery query;
    bool busy = false;
};

// One database's connection on one thread, with the statements prepared on it, through QtSql
// and through SQLite's own calls. The database's registry shares the latter, so that its
// destructor can finalize those of other threads before it closes their connections.
struct ThreadConnection {
    QString name;
    std::uint64_t serial = 0;
    std::unordered_map<QString, std::unique_ptr<KeptQuery>> kept;
    std::shared_ptr<SqliteStatements> raw;
};

// Closes a connection of this thread. The kept statements go first: a connection removed while
// queries still hold it warns and leaves them dangling, and SQLite refuses to close a
// connection that still has a statement of its own, leaving the file open.
void Close(ThreadConnection& connection) {
    connection.raw->Clear();
    connection.kept.clear();
    QSqlDatabase::removeDatabase(connection.name);
}

// The connections a thread opened, removed when the thread ends.
struct ThreadConnections {
    std::unordered_map<std::uint64_t, ThreadConnection> byInstance;
    ~ThreadConnections() {
        for (auto& [instance, connection] : byInstance) {
            Close(connection);
        }
    }
};

thread_local ThreadConnections t_connections;
thread_local std::uint64_t t_writes = 0;

// How long a SQLite statement waits for another connection's writer before it fails.
constexpr int kBusyTimeoutMs = 10000;

// Only what may change data counts: a request that has run nothing but reads, and BEGINs, has
// left the database as it found it.
bool MayWrite(const QSqlQuery& query) {
    return !query.isSelect();
}

bool MayWrite(const QString& sql) {
    return !sql.startsWith("BEGIN", Qt::CaseInsensitive) &&
           !sql.startsWith("select ", Qt::CaseInsensitive);
}

DbError::Kind KindOf(const QSqlError& error, Engine engine) {
    const QString code = error.nativeErrorCode();
    const DbError::Kind fallback = error.type() == QSqlError::ConnectionError
                                       ? DbError::Kind::Connection
                                       : DbError::Kind::Other;
    if (engine == Engine::Postgres) {
        // disk_full.
        if (code == "53100") {
            return DbError::Kind::Full;
        }
        // The connection's server went away under the statement: a connection exception, or an
        // operator's or a crash's shutdown (57P01 to 57P03) that ends the backend.
        if (code.startsWith("08") || code.startsWith("57P")) {
            return DbError::Kind::Connection;
        }
        if (code == "23505") {
            return DbError::Kind::UniqueViolation;
        }
        if (code == "23503") {
            return DbError::Kind::ForeignKey;
        }
        return fallback;
    }
    // SQLite gives the constraint's result code, primary (19) or extended, and its text; the
    // Qt driver files some of these under connection errors, so they are read first.
    const QString text = error.databaseText();
    // SQLITE_FULL, the primary code of "database or disk is full".
    if (code == "13" || text.contains("database or disk is full")) {
        return DbError::Kind::Full;
    }
    // SQLITE_BUSY and SQLITE_LOCKED: another connection held the file past the wait; the
    // connection itself is sound and nothing was stored.
    const int primary = code.toInt() & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        return DbError::Kind::Other;
    }
    if (text.contains("UNIQUE constraint") || code == "1555" || code == "2067") {
        return DbError::Kind::UniqueViolation;
    }
    if (text.contains("FOREIGN KEY constraint") || code == "787") {
        return DbError::Kind::ForeignKey;
    }
    return fallback;
}

// The file holds password and token hashes, so it is created for its owner alone before SQLite
// opens it; SQLite gives its -wal and -shm files the mode of the database file.
void CreatePrivateFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) {
        throw DbError(DbError::Kind::Connection, "No se pudo crear la base de datos " +
                                                     path.toStdString() + ": " +
                                                     std::strerror(errno));
    }
    if (fd >= 0) {
        ::close(fd);
    }
}

Engine EngineOfDriver(const QSqlDriver* driver) {
    return driver && driver->dbmsType() == QSqlDriver::PostgreSQL ? Engine::Postgres
                                                                  : Engine::Sqlite;
}

} // namespace

struct Database::Registry {
    struct Entry {
        QString name;
        std::shared_ptr<SqliteStatements> raw;
    };
    std::mutex mutex;
    std::vector<Entry> connections;
};

Database::Database(DsnTarget target, bool mustExist)
    : m_target(std::move(target)), m_dialect(m_target.engine), m_instance(g_nextInstance++),
      m_registry(std::make_shared<Registry>()) {
    if (m_target.engine == Engine::Sqlite && mustExist && !QFileInfo::exists(m_target.path)) {
        throw std::runtime_error("No existe la base de datos " + m_target.path.toStdString() +
                                 "; créela con «qgncalen-server init --db ...».");
    }
}

Database::~Database() {
    // Only this thread's statements can be dropped here; another thread's go when it ends.
    if (auto found = t_connections.byInstance.find(m_instance);
        found != t_connections.byInstance.end()) {
        found->second.kept.clear();
        t_connections.byInstance.erase(found);
    }
    std::lock_guard lock(m_registry->mutex);
    for (const Registry::Entry& connection : m_registry->connections) {
        connection.raw->Clear();
        QSqlDatabase::removeDatabase(connection.name);
    }
}

QSqlDatabase Database::Connection() {
    auto found = t_connections.byInstance.find(m_instance);
    if (found != t_connections.byInstance.end()) {
        QSqlDatabase db = QSqlDatabase::database(found->second.name, false);
        if (db.isOpen()) {
            return db;
        }
        // A connection that failed before is retried rather than kept broken for the
        // life of the thread.
        db = QSqlDatabase();
        Close(found->second);
        t_connections.byInstance.erase(found);
    }
    static std::atomic<std::uint64_t> nextSerial{1};
    const std::uint64_t serial = nextSerial++;
    const QString name = QString("qgn-%1-%2").arg(m_instance).arg(serial);
    QSqlDatabase db = OpenNew(name);
    auto raw = std::make_shared<SqliteStatements>();
    t_connections.byInstance.emplace(m_instance, ThreadConnection{name, serial, {}, raw});
    std::lock_guard lock(m_registry->mutex);
    m_registry->connections.push_back({name, std::move(raw)});
    return db;
}

bool Database::DropIfBroken() {
    auto found = t_connections.byInstance.find(m_instance);
    if (found == t_connections.byInstance.end()) {
        return false;
    }
    {
        QSqlDatabase db = QSqlDatabase::database(found->second.name, false);
        if (db.isOpen()) {
            QSqlQuery probe(db);
            if (probe.exec("select 1")) {
                return false;
            }
        }
    }
    Close(found->second);
    t_connections.byInstance.erase(found);
    return true;
}

std::optional<Database::CommitMark> Database::OthersCommitMark() {
    if (m_target.engine != Engine::Sqlite) {
        return std::nullopt;
    }
    // Asked on every request that looks a session up, so through SQLite's own calls: QtSql's
    // statement cost several times the pragma itself.
    sqlite3_stmt* const pragma = KeptSqlite(QStringLiteral("PRAGMA data_version"));
    const int stepped = sqlite3_step(pragma);
    const qint64 version = stepped == SQLITE_ROW ? sqlite3_column_int64(pragma, 0) : 0;
    sqlite3_reset(pragma);
    if (stepped != SQLITE_ROW) {
        throw DbError(DbError::Kind::Other, "PRAGMA data_version no devolvió ningún valor");
    }
    return CommitMark{t_connections.byInstance.at(m_instance).serial, version};
}

std::uint64_t Database::WritesOnThisThread() {
    return t_writes;
}

void Database::AddWritesOnThisThread(std::int64_t count) {
    t_writes += static_cast<std::uint64_t>(count);
}

QSqlDatabase Database::OpenNew(const QString& name) {
    const bool sqlite = m_target.engine == Engine::Sqlite;
    QSqlDatabase db = QSqlDatabase::addDatabase(sqlite ? "QSQLITE" : "QPSQL", name);
    if (sqlite) {
        if (!QFileInfo::exists(m_target.path)) {
            CreatePrivateFile(m_target.path);
        }
        db.setDatabaseName(m_target.path);
        db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=" + QString::number(kBusyTimeoutMs));
    } else {
        db.setHostName(m_target.host);
        if (m_target.port > 0) {
            db.setPort(m_target.port);
        }
        db.setUserName(m_target.user);
        db.setPassword(m_target.password);
        db.setDatabaseName(m_target.database);
        db.setConnectOptions(m_target.options);
    }
    if (!db.open()) {
        const std::string why = db.lastError().text().toStdString();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        throw DbError(DbError::Kind::Connection, "No se pudo abrir la base de datos " +
                                                     m_target.Display().toStdString() + ": " + why);
    }
    if (sqlite) {
        // WAL lets readers go on while one writer commits; FULL survives power loss.
        for (const char* pragma :
             {"PRAGMA journal_mode=WAL", "PRAGMA foreign_keys=ON", "PRAGMA synchronous=FULL"}) {
            QSqlQuery query(db);
            if (!query.exec(pragma)) {
                throw DbError(DbError::Kind::Connection, query.lastError().text().toStdString());
            }
        }
    }
    return db;
}

std::unique_lock<WriterQueue> Database::WriteLock() {
    if (m_target.engine == Engine::Sqlite) {
        return std::unique_lock(m_writers);
    }
    return std::unique_lock(m_writers, std::defer_lock);
}

std::optional<std::unique_lock<WriterQueue>> Database::TryWriteLock() {
    if (m_target.engine != Engine::Sqlite) {
        return std::unique_lock(m_writers, std::defer_lock);
    }
    std::unique_lock lock(m_writers, std::try_to_lock);
    if (!lock.owns_lock()) {
        return std::nullopt;
    }
    return lock;
}

void Database::Write(const std::function<void()>& change) {
    if (m_target.engine == Engine::Sqlite) {
        m_group.Run(*this, change);
        return;
    }
    // PostgreSQL commits each worker's transaction on its own connection, in parallel.
    Transaction tx(*this);
    change();
    tx.Commit();
}

QVariant Database::BindDate(const QDate& date) const {
    if (!date.isValid()) {
        return QVariant(QMetaType(QMetaType::QDate));
    }
    if (m_target.engine == Engine::Sqlite) {
        return iso::DateText(date);
    }
    return date;
}

QVariant Database::BindDateTime(const QDateTime& dateTime) const {
    if (!dateTime.isValid()) {
        return QVariant(QMetaType(QMetaType::QDateTime));
    }
    if (m_target.engine == Engine::Sqlite) {
        return iso::DateTimeText(dateTime, ' ');
    }
    return dateTime;
}

QDate Database::ReadDate(const QVariant& value) {
    if (value.isNull()) {
        return {};
    }
    if (value.metaType().id() == QMetaType::QDate) {
        return value.toDate();
    }
    if (value.metaType().id() == QMetaType::QDateTime) {
        return value.toDateTime().date();
    }
    const QString text = value.toString();
    return iso::ParseDate(QStringView(text).left(10)).value_or(QDate());
}

QDateTime Database::ReadDateTime(const QVariant& value) {
    if (value.isNull()) {
        return {};
    }
    if (value.metaType().id() == QMetaType::QDateTime) {
        return value.toDateTime();
    }
    if (value.metaType().id() == QMetaType::QDate) {
        return value.toDate().startOfDay();
    }
    const QString text = value.toString();
    const QStringView head = QStringView(text).left(19);
    if (head.size() == 10) {
        const auto date = iso::ParseDate(head);
        return date ? QDateTime(*date, QTime(0, 0)) : QDateTime();
    }
    return iso::ParseDateTime(head, true).value_or(QDateTime());
}

QSqlQuery Database::Prepare(const QString& sql) {
    QSqlDatabase db = Connection();
    QSqlQuery query(db);
    // Forward-only makes the PostgreSQL driver fetch in single-row mode, a result and an
    // allocation per row; the server reads every row of a result anyway, so there the whole
    // result is fetched at once. SQLite steps through rows either way.
    query.setForwardOnly(EngineOfDriver(db.driver()) == Engine::Sqlite);
    if (!query.prepare(sql)) {
        throw DbError(KindOf(query.lastError(), EngineOfDriver(db.driver())),
                      query.lastError().text().toStdString());
    }
    return query;
}

Statement Database::Reuse(const QString& sql) {
    QSqlDatabase db = Connection();
    auto& kept = t_connections.byInstance.at(m_instance).kept;
    auto found = kept.find(sql);
    if (found != kept.end()) {
        if (found->second->busy) {
            return Statement(Prepare(sql));
        }
        found->second->busy = true;
        return Statement(&found->second->query, &found->second->busy);
    }
    // Kept only once prepared: a text the database refused is not kept to fail again.
    auto entry = std::make_unique<KeptQuery>();
    entry->query = Prepare(sql);
    entry->busy = true;
    KeptQuery* raw = entry.get();
    kept.emplace(sql, std::move(entry));
    return Statement(&raw->query, &raw->busy);
}

void Database::WithoutBusyWait(const std::function<void()>& write) {
    if (m_target.engine != Engine::Sqlite) {
        write();
        return;
    }
    const QVariant handle = Connection().driver()->handle();
    sqlite3* const sqlite = qstrcmp(handle.typeName(), "sqlite3*") == 0
                                ? *static_cast<sqlite3* const*>(handle.constData())
                                : nullptr;
    if (sqlite == nullptr) {
        throw DbError(DbError::Kind::Connection, "the connection has no open SQLite handle");
    }
    sqlite3_busy_timeout(sqlite, 0);
    try {
        write();
    } catch (...) {
        sqlite3_busy_timeout(sqlite, kBusyTimeoutMs);
        throw;
    }
    sqlite3_busy_timeout(sqlite, kBusyTimeoutMs);
}

sqlite3_stmt* Database::KeptSqlite(const QString& sql) {
    const QVariant handle = Connection().driver()->handle();
    sqlite3* const sqlite = qstrcmp(handle.typeName(), "sqlite3*") == 0
                                ? *static_cast<sqlite3* const*>(handle.constData())
                                : nullptr;
    if (sqlite == nullptr) {
        throw DbError(DbError::Kind::Connection, "the connection has no open SQLite handle");
    }
    return t_connections.byInstance.at(m_instance).raw->Get(sqlite, sql);
}

DbError Database::SqliteError(sqlite3* handle, int code) {
    const int extended = sqlite3_extended_errcode(handle);
    const std::string message = sqlite3_errmsg(handle);
    DbError::Kind kind = DbError::Kind::Connection;
    if (extended == SQLITE_CONSTRAINT_UNIQUE || extended == SQLITE_CONSTRAINT_PRIMARYKEY ||
        message.find("UNIQUE constraint") != std::string::npos) {
        kind = DbError::Kind::UniqueViolation;
    } else if (extended == SQLITE_CONSTRAINT_FOREIGNKEY ||
               message.find("FOREIGN KEY constraint") != std::string::npos) {
        kind = DbError::Kind::ForeignKey;
    } else if ((extended & 0xff) == SQLITE_FULL) {
        kind = DbError::Kind::Full;
    }
    return DbError(kind, message + " (" + sqlite3_errstr(code) + ")");
}

bool Database::ExecBound(const QString& sql, const QVariantList& binds, int& affected) {
    if (m_target.engine != Engine::Sqlite ||
        !std::all_of(binds.begin(), binds.end(), [](const QVariant& v) { return Bindable(v); })) {
        return false;
    }
    sqlite3_stmt* const statement = KeptSqlite(sql);
    sqlite3* const handle = sqlite3_db_handle(statement);
    if (sqlite3_bind_parameter_count(statement) != binds.size()) {
        throw DbError(DbError::Kind::Other,
                      "the statement takes " +
                          std::to_string(sqlite3_bind_parameter_count(statement)) +
                          " values, not " + std::to_string(binds.size()));
    }
    int result = SQLITE_OK;
    for (int i = 0; i < binds.size() && result == SQLITE_OK; ++i) {
        result = Bind(statement, i + 1, binds[i]);
    }
    // Reset at once, so that the kept statement holds neither the texts it points into nor
    // a read of the transaction; an error is read before the reset can replace it.
    const auto reset = [statement] {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    };
    if (result != SQLITE_OK) {
        // Of the kind QtSql gives a value it cannot bind.
        const DbError failed(DbError::Kind::Other, std::string(sqlite3_errmsg(handle)) + " (" +
                                                       sqlite3_errstr(result) + ")");
        reset();
        throw failed;
    }
    result = sqlite3_step(statement);
    if (result != SQLITE_DONE && result != SQLITE_ROW) {
        const DbError failed = SqliteError(handle, result);
        reset();
        throw failed;
    }
    affected = sqlite3_changes(handle);
    reset();
    ++t_writes;
    return true;
}

Statement::Statement(Statement&& other) noexcept
    : m_own(std::move(other.m_own)),
      m_query(other.m_query == &other.m_own ? &m_own : other.m_query), m_busy(other.m_busy) {
    other.m_query = nullptr;
    other.m_busy = nullptr;
}

Statement::~Statement() {
    if (m_query == nullptr) {
        return;
    }
    m_query->finish();
    if (m_busy != nullptr) {
        *m_busy = false;
    }
}

void Database::Exec(QSqlQuery& query) {
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        throw DbError(KindOf(error, EngineOfDriver(query.driver())), error.text().toStdString());
    }
    if (MayWrite(query)) {
        ++t_writes;
    }
}

void Database::ExecDirect(const QString& sql) {
    QSqlQuery query(Connection());
    if (!query.exec(sql)) {
        const QSqlError error = query.lastError();
        throw DbError(KindOf(error, m_target.engine), error.text().toStdString());
    }
    if (MayWrite(sql)) {
        ++t_writes;
    }
}

void Database::ExecKept(const QString& sql) {
    // PostgreSQL cannot prepare BEGIN or COMMIT; SQLite keeps them compiled like any other.
    if (m_target.engine != Engine::Sqlite) {
        ExecDirect(sql);
        return;
    }
    Statement statement = Reuse(sql);
    if (!statement->exec()) {
        const QSqlError error = statement->lastError();
        throw DbError(KindOf(error, m_target.engine), error.text().toStdString());
    }
    if (MayWrite(sql)) {
        ++t_writes;
    }
}

Transaction::Transaction(Database& db) : m_db(db) {
    // IMMEDIATE takes SQLite's write lock at once, so another process writing the same file
    // makes us wait in the busy timeout instead of failing at the first write.
    m_db.ExecKept(m_db.Sql().BeginWrite());
    m_open = true;
}

Transaction::~Transaction() {
    if (!m_open) {
        return;
    }
    // A destructor may not throw; a connection that cannot even roll back is already gone,
    // and with it the uncommitted work.
    try {
        QSqlQuery query(m_db.Connection());
        query.exec("ROLLBACK");
    } catch (const DbError&) {
    }
}

void Transaction::Commit() {
    m_db.ExecKept("COMMIT");
    m_open = false;
}

} // namespace qgn::server
