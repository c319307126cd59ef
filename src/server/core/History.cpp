#include "server/core/History.h"

#include "server/core/ApiError.h"
#include "server/core/IsoText.h"
#include "server/core/Providers.h"
#include "server/core/Values.h"

#include <QDateTime>
#include <QSqlDriver>
#include <QSqlRecord>
#include <QStringList>
#include <algorithm>
#include <exception>
#include <sqlite3.h>
#include <stdexcept>

namespace qgn::server::history {

namespace {

using catalog::FieldType;

constexpr int kDefaultPage = 100;
constexpr int kMaxPage = 500;
// Wide enough for any IPv6 text; "local" for the in-process transport.
constexpr int kClientSize = 64;

// Shared texts, so that a row's operation allocates nothing.
const QString& Operation(const Row* before, const Row* after) {
    static const QString insert = QStringLiteral("insert");
    static const QString update = QStringLiteral("update");
    static const QString remove = QStringLiteral("delete");
    if (!before) {
        return insert;
    }
    return after ? update : remove;
}

// Columns are named by literals, which build no text at each look-up.
QVariant Value(const Row* row, const QString& column) {
    if (!row) {
        return {};
    }
    const auto found = row->find(column);
    return found == row->end() ? QVariant() : found->second;
}

// PostgreSQL pads char(2) initials; the history keeps them trimmed, so that "B" and "B " are
// one type in every query.
QString Initials(const QVariant& value) {
    return value.toString().trimmed();
}

bool IsDays(const catalog::TableDef& table) {
    return &table == &catalog::GnCalen();
}

bool SameKey(const catalog::TableDef& table, const Row& before, const Row& after) {
    const bool sameType = Value(&before, QStringLiteral("cod_empr")).toInt() ==
                              Value(&after, QStringLiteral("cod_empr")).toInt() &&
                          Value(&before, QStringLiteral("cod_tipc")).toInt() ==
                              Value(&after, QStringLiteral("cod_tipc")).toInt() &&
                          Initials(Value(&before, QStringLiteral("ini_tipc"))) ==
                              Initials(Value(&after, QStringLiteral("ini_tipc")));
    if (!IsDays(table)) {
        return sameType;
    }
    return sameType && Database::ReadDate(Value(&before, QStringLiteral("fec_cale"))) ==
                           Database::ReadDate(Value(&after, QStringLiteral("fec_cale")));
}

// A null text column is kept as null, never as an empty text, so that replaying the history
// gives the very values the table held.
QVariant Text(const Row* row, const QString& column) {
    const QVariant value = Value(row, column);
    if (value.isNull()) {
        return QVariant(QMetaType(QMetaType::QString));
    }
    return value.toString();
}

// The day as the insert binds it. On SQLite a day read from gn_calen or bound by a write is
// already its ISO text and goes as it is; anything else is read and bound again.
QVariant Day(Database& db, bool sqlite, const QVariant& value) {
    if (sqlite && value.typeId() == QMetaType::QString && value.toString().size() == 10) {
        return value;
    }
    return db.BindDate(Database::ReadDate(value));
}

// The SQLite handle under this thread's connection.
sqlite3* SqliteHandle(Database& db) {
    const QVariant handle = db.Connection().driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        throw DbError(DbError::Kind::Connection,
                      "qgn_history: the connection has no SQLite handle");
    }
    sqlite3* const result = *static_cast<sqlite3* const*>(handle.constData());
    if (!result) {
        throw DbError(DbError::Kind::Connection, "qgn_history: the SQLite connection is closed");
    }
    return result;
}

DbError SqliteError(sqlite3* handle, int code) {
    const int extended = sqlite3_extended_errcode(handle);
    DbError::Kind kind = DbError::Kind::Other;
    if (extended == SQLITE_CONSTRAINT_UNIQUE || extended == SQLITE_CONSTRAINT_PRIMARYKEY) {
        kind = DbError::Kind::UniqueViolation;
    } else if (extended == SQLITE_CONSTRAINT_FOREIGNKEY) {
        kind = DbError::Kind::ForeignKey;
    }
    return DbError(kind, "qgn_history: " + std::string(sqlite3_errstr(code)) + ": " +
                             sqlite3_errmsg(handle));
}

// Null as QtSql binds it: a null value, or a text that is null, since QVariant holding a
// null QString is not null by itself.
bool IsNull(const QVariant& value) {
    return value.isNull() || (value.typeId() == QMetaType::QString &&
                              static_cast<const QString*>(value.constData())->isNull());
}

// Appends text in UTF-8, the database's own encoding, so that SQLite binds it with neither a
// copy nor a conversion of its own. Most history texts are ASCII and are copied as they stand.
void AppendUtf8(std::string& bytes, const QString& text) {
    const std::size_t start = bytes.size();
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            bytes.resize(start);
            bytes += text.toUtf8().toStdString();
            return;
        }
        bytes.push_back(static_cast<char>(c.unicode()));
    }
}

constexpr int kColumns = 14;
// Rows per insert. Binding through QtSql on SQLite looks each value's place up in a list as
// long as the statement's, so a statement's binding grows with the square of its size: at a
// hundred rows that lookup cost more than the statements saved, at 10 to 50 rows the write was
// cheapest. SQLite's own binding, which full batches use, has no such cost; at 25 rows the
// statement's own cost is already spread thin.
constexpr int kBatchRows = 25;

QString InsertSql(int rows) {
    QString sql = "insert into qgn_history (cod_empr, ini_tipc, cod_tipc, fec_cale, operation, "
                  "old_tip_dias, old_ind_labo, new_tip_dias, new_ind_labo, old_nom_tipc, "
                  "new_nom_tipc, user_code, changed_at, client) values ";
    const QString one = "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    sql.reserve(sql.size() + rows * (one.size() + 2));
    for (int i = 0; i < rows; ++i) {
        if (i > 0) {
            sql += ", ";
        }
        sql += one;
    }
    return sql;
}

Row ReadRow(QSqlQuery& query) {
    Row row;
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i) {
        row[record.fieldName(i).toLower()] = query.value(i);
    }
    return row;
}

catalog::ParamDef Param(const char* name, FieldType type, int size = 0) {
    return {name, type, size};
}

QVariant Member(Database& db, const json& request, const char* name, FieldType type, int size = 0) {
    if (!request.contains(name) || request[name].is_null()) {
        return {};
    }
    return values::ParamValue(request[name], Param(name, type, size), db);
}

QVariant RequiredMember(Database& db, const json& request, const char* name, FieldType type,
                        int size = 0) {
    const QVariant value = Member(db, request, name, type, size);
    if (value.isNull()) {
        throw ApiError::BadRequest(std::string("Falta el valor de ") + name + ".");
    }
    return value;
}

int PageSize(const json& request) {
    if (!request.contains("limit") || request["limit"].is_null()) {
        return kDefaultPage;
    }
    if (!request["limit"].is_number_integer()) {
        throw ApiError::BadRequest("El valor de limit debe ser un número entero.");
    }
    const long long limit = request["limit"].get<long long>();
    if (limit < 1 || limit > kMaxPage) {
        throw ApiError::Invalid("El valor de limit está fuera del rango 1 a " +
                                std::to_string(kMaxPage) + ".");
    }
    return static_cast<int>(limit);
}

json Nullable(const QVariant& value) {
    if (value.isNull()) {
        return nullptr;
    }
    return value.toString().trimmed().toStdString();
}

json Values(const QSqlQuery& query, bool days, int first) {
    if (days) {
        if (query.value(first).isNull()) {
            return nullptr;
        }
        return {{"tip_dias", Nullable(query.value(first))},
                {"ind_labo", Nullable(query.value(first + 1))}};
    }
    return {{"nom_tipc", Nullable(query.value(first + 2))}};
}

json ChangeJson(const QSqlQuery& query) {
    const bool days = !query.value(1).isNull();
    const std::string operation = query.value(2).toString().toStdString();
    json change = {{"id", query.value(0).toLongLong()},
                   {"table", days ? "gn_calen" : "gn_tipca"},
                   {"operation", operation}};
    if (days) {
        change["fec_cale"] = iso::DateText(Database::ReadDate(query.value(1))).toStdString();
    }
    // Before an insert and after a delete there is no row at all, which is not a type whose
    // name is null.
    change["before"] = operation == "insert" ? json(nullptr) : Values(query, days, 3);
    change["after"] = operation == "delete" ? json(nullptr) : Values(query, days, 6);
    change["user"] = query.value(9).toString().trimmed().toStdString();
    change["at"] = iso::DateTimeText(Database::ReadDateTime(query.value(10)), 'T').toStdString();
    change["client"] = query.value(11).toString().toStdString();
    return change;
}

} // namespace

Batch::Batch(Database& db, const sessions::Session& session)
    : m_db(db), m_sqlite(db.GetEngine() == Engine::Sqlite),
      m_user(QString::fromStdString(session.user)),
      m_client(QString::fromStdString(session.client).left(kClientSize)),
      m_unhandledExceptions(std::uncaught_exceptions()) {
    const QDateTime now = QDateTime::currentDateTime();
    m_stamp = db.BindDateTime(now.addMSecs(-now.time().msec()));
}

Batch::~Batch() {
    sqlite3_finalize(m_full);
    // Rows left while no exception unwinds mean a write committed without part of its history.
    if (!m_values.empty() && std::uncaught_exceptions() == m_unhandledExceptions) {
        qCritical("qgn_history: %d rows of a write were never stored",
                  static_cast<int>(m_values.size() / kColumns));
    }
}

void Batch::Add(const catalog::TableDef& table, const Row* before, const Row* after) {
    const Row& key = after ? *after : *before;
    const bool days = IsDays(table);
    // Braces, since clang reads the parenthesised form as a function declaration.
    const QVariant none{QMetaType(QMetaType::QString)};
    m_values.push_back(Value(&key, QStringLiteral("cod_empr")).toInt());
    m_values.push_back(Initials(Value(&key, QStringLiteral("ini_tipc"))));
    m_values.push_back(Value(&key, QStringLiteral("cod_tipc")).toInt());
    m_values.push_back(days ? Day(m_db, m_sqlite, Value(&key, QStringLiteral("fec_cale")))
                            : m_db.BindDate(QDate()));
    m_values.push_back(Operation(before, after));
    m_values.push_back(days ? Text(before, QStringLiteral("tip_dias")) : none);
    m_values.push_back(days ? Text(before, QStringLiteral("ind_labo")) : none);
    m_values.push_back(days ? Text(after, QStringLiteral("tip_dias")) : none);
    m_values.push_back(days ? Text(after, QStringLiteral("ind_labo")) : none);
    m_values.push_back(days ? none : Text(before, QStringLiteral("nom_tipc")));
    m_values.push_back(days ? none : Text(after, QStringLiteral("nom_tipc")));
    m_values.push_back(m_user);
    m_values.push_back(m_stamp);
    m_values.push_back(m_client);
    if (m_values.size() == static_cast<size_t>(kBatchRows * kColumns)) {
        Flush();
    }
}

void Batch::StoreOnSqlite(int first) {
    sqlite3* const handle = SqliteHandle(m_db);
    // A statement belongs to the connection it was prepared on.
    if (m_full && sqlite3_db_handle(m_full) != handle) {
        sqlite3_finalize(m_full);
        m_full = nullptr;
    }
    if (!m_full) {
        const QByteArray sql = InsertSql(kBatchRows).toUtf8();
        const int prepared =
            sqlite3_prepare_v3(handle, sql.constData(), static_cast<int>(sql.size()),
                               SQLITE_PREPARE_PERSISTENT, &m_full, nullptr);
        if (prepared != SQLITE_OK) {
            throw SqliteError(handle, prepared);
        }
    }
    // Every text of the statement goes into m_text, sized first so that it never moves while
    // the statement points into it.
    const auto value = [&](int i) -> const QVariant& {
        return m_values[static_cast<size_t>(first + i)];
    };
    std::size_t bytes = 0;
    for (int i = 0; i < kBatchRows * kColumns; ++i) {
        if (value(i).typeId() != QMetaType::Int) {
            bytes += static_cast<std::size_t>(value(i).toString().size()) * 3;
        }
    }
    m_text.clear();
    m_text.reserve(bytes);
    for (int i = 0; i < kBatchRows * kColumns; ++i) {
        const QVariant& one = value(i);
        int bound = SQLITE_OK;
        if (IsNull(one)) {
            bound = sqlite3_bind_null(m_full, i + 1);
        } else if (one.typeId() == QMetaType::Int) {
            bound = sqlite3_bind_int(m_full, i + 1, one.toInt());
        } else {
            const std::size_t at = m_text.size();
            AppendUtf8(m_text, one.toString());
            bound = sqlite3_bind_text(m_full, i + 1, m_text.data() + at,
                                      static_cast<int>(m_text.size() - at), SQLITE_STATIC);
        }
        if (bound != SQLITE_OK) {
            throw SqliteError(handle, bound);
        }
    }
    const int stepped = sqlite3_step(m_full);
    // Reset at once, so that the statement holds nothing of the transaction nor of the texts.
    sqlite3_reset(m_full);
    sqlite3_clear_bindings(m_full);
    if (stepped != SQLITE_DONE) {
        throw SqliteError(handle, stepped);
    }
    Database::CountWrite();
}

void Batch::Store(int rows, int first) {
    if (m_sqlite && rows == kBatchRows) {
        StoreOnSqlite(first);
        return;
    }
    const QString sql = InsertSql(rows);
    const auto bind = [&](QSqlQuery& insert) {
        const int end = first + rows * kColumns;
        for (int i = first; i < end; ++i) {
            insert.addBindValue(m_values[static_cast<size_t>(i)]);
        }
        Database::Exec(insert);
    };
    // The full size and the single row come back often and stay prepared; another remainder
    // is prepared for its one use, so that the connection does not keep every size.
    if (rows == kBatchRows || rows == 1) {
        Statement insert = m_db.Reuse(sql);
        bind(*insert);
        return;
    }
    QSqlQuery insert = m_db.Prepare(sql);
    bind(insert);
}

void Batch::Flush() {
    const int rows = static_cast<int>(m_values.size()) / kColumns;
    int done = 0;
    while (done < rows) {
        const int count = std::min(kBatchRows, rows - done);
        Store(count, done * kColumns);
        done += count;
    }
    m_values.clear();
}

void RecordChange(Batch& batch, const catalog::TableDef& table, const Row* before,
                  const Row* after) {
    if (!before && !after) {
        return;
    }
    if (before && after && !SameKey(table, *before, *after)) {
        batch.Add(table, before, nullptr);
        batch.Add(table, nullptr, after);
        return;
    }
    batch.Add(table, before, after);
}

void RecordChange(Database& db, const sessions::Session& session, const catalog::TableDef& table,
                  const Row* before, const Row* after) {
    Batch batch(db, session);
    RecordChange(batch, table, before, after);
    batch.Flush();
}

namespace {

// What LockedRow needs of a table, built once: the read of one row by its key on each engine,
// the lower-case names of its columns in the order read, and those of its key.
struct RowRead {
    QString sqlite;
    QString postgres;
    std::vector<QString> columns;
    std::vector<QString> key;
};

RowRead BuildRowRead(const catalog::TableDef& table) {
    RowRead read;
    QStringList terms;
    for (const catalog::FieldDef& field : table.fields) {
        read.columns.push_back(field.name.toLower());
        if (field.key) {
            terms << field.name + " = ?";
            read.key.push_back(field.name.toLower());
        }
    }
    read.sqlite =
        "select " + table.ColumnList() + " from " + table.name + " where " + terms.join(" and ");
    read.postgres = read.sqlite + " for update";
    return read;
}

const RowRead& RowReadOf(const catalog::TableDef& table) {
    static const RowRead days = BuildRowRead(catalog::GnCalen());
    static const RowRead types = BuildRowRead(catalog::GnTipca());
    if (&table == &catalog::GnCalen()) {
        return days;
    }
    if (&table == &catalog::GnTipca()) {
        return types;
    }
    throw std::logic_error("qgn_history: no history is kept of " + table.name.toStdString());
}

} // namespace

std::optional<Row> LockedRow(Database& db, const catalog::TableDef& table, const Row& key) {
    const RowRead& read = RowReadOf(table);
    Statement query = db.Reuse(db.GetEngine() == Engine::Postgres ? read.postgres : read.sqlite);
    for (const QString& column : read.key) {
        query->addBindValue(Value(&key, column));
    }
    Database::Exec(query);
    if (!query->next()) {
        return std::nullopt;
    }
    Row row;
    for (std::size_t i = 0; i < read.columns.size(); ++i) {
        row.emplace(read.columns[i], query->value(static_cast<int>(i)));
    }
    return row;
}

QString ReturningDays() {
    return " returning fec_cale, tip_dias, ind_labo";
}

void RecordDeletedDays(Database& db, const sessions::Session& session, QSqlQuery& deleted,
                       const QVariant& company, const QVariant& initials, const QVariant& type) {
    // Read to the end first: the history's own statement must not run while this one still
    // hands back rows.
    std::vector<Row> rows;
    while (deleted.next()) {
        Row row = ReadRow(deleted);
        row[QStringLiteral("cod_empr")] = company;
        row[QStringLiteral("ini_tipc")] = initials;
        row[QStringLiteral("cod_tipc")] = type;
        rows.push_back(std::move(row));
    }
    Batch batch(db, session);
    for (const Row& row : rows) {
        RecordChange(batch, catalog::GnCalen(), &row, nullptr);
    }
    batch.Flush();
}

json List(Database& db, const sessions::Session& session, const json& request) {
    const QVariant company = RequiredMember(db, request, "cod_empr", FieldType::Smallint);
    providers::RequireCompany(session, company);
    const QVariant initials = RequiredMember(db, request, "ini_tipc", FieldType::String, 2);
    const QVariant type = RequiredMember(db, request, "cod_tipc", FieldType::Smallint);
    const QVariant date = Member(db, request, "date", FieldType::Date);
    const QVariant from = Member(db, request, "from", FieldType::Date);
    const QVariant to = Member(db, request, "to", FieldType::Date);
    const QVariant user = Member(db, request, "user", FieldType::String, 8);
    const QVariant before = Member(db, request, "before", FieldType::Int64);
    const int limit = PageSize(request);
    if (!date.isNull() && (!from.isNull() || !to.isNull())) {
        throw ApiError::BadRequest("Indique date o bien from y to, no ambos.");
    }
    if (from.isNull() != to.isNull()) {
        throw ApiError::BadRequest("Un intervalo necesita from y to.");
    }
    if (!from.isNull() && Database::ReadDate(to) < Database::ReadDate(from)) {
        throw ApiError::Invalid("La fecha to es anterior a from.");
    }

    QString sql = "select id, fec_cale, operation, old_tip_dias, old_ind_labo, old_nom_tipc, "
                  "new_tip_dias, new_ind_labo, new_nom_tipc, user_code, changed_at, client "
                  "from qgn_history where cod_empr = ? and ini_tipc = ? and cod_tipc = ?";
    QVariantList binds{company, Initials(initials), type};
    if (!date.isNull()) {
        sql += " and fec_cale = ?";
        binds << date;
    }
    if (!from.isNull()) {
        sql += " and fec_cale >= ? and fec_cale <= ?";
        binds << from << to;
    }
    if (!user.isNull()) {
        sql += " and user_code = ?";
        binds << user.toString().trimmed().toUpper();
    }
    if (!before.isNull()) {
        sql += " and id < ?";
        binds << before;
    }
    // One row more than the page tells whether another page follows.
    sql += " order by id desc limit " + QString::number(limit + 1);
    Statement query = db.Reuse(sql);
    for (const QVariant& bind : binds) {
        query->addBindValue(bind);
    }
    Database::Exec(query);
    json changes = json::array();
    json next = nullptr;
    while (query->next()) {
        if (static_cast<int>(changes.size()) == limit) {
            next = changes.back()["id"];
            break;
        }
        changes.push_back(ChangeJson(*query));
    }
    return {{"changes", std::move(changes)}, {"next", next}};
}

int Prune(Database& db, const QDate& before) {
    auto writer = db.WriteLock();
    Transaction tx(db);
    // Reads the whole table, which has no index on the stamp: an operator's occasional command
    // does not make every saved day pay for one.
    QSqlQuery prune = db.Prepare("delete from qgn_history where changed_at < ?");
    prune.addBindValue(db.BindDateTime(before.startOfDay()));
    Database::Exec(prune);
    const int removed = prune.numRowsAffected();
    tx.Commit();
    return removed;
}

} // namespace qgn::server::history
