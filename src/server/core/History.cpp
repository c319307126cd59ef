#include "server/core/History.h"

#include "server/core/ApiError.h"
#include "server/core/IsoText.h"
#include "server/core/Providers.h"
#include "server/core/Values.h"

#include <QDateTime>
#include <QSqlRecord>
#include <QStringList>
#include <algorithm>
#include <exception>

namespace qgn::server::history {

namespace {

using catalog::FieldType;

constexpr int kDefaultPage = 100;
constexpr int kMaxPage = 500;
// Wide enough for any IPv6 text; "local" for the in-process transport.
constexpr int kClientSize = 64;

const char* Operation(const Row* before, const Row* after) {
    if (!before) {
        return "insert";
    }
    return after ? "update" : "delete";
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

constexpr int kColumns = 14;
// Rows per insert. Binding on SQLite looks each value's place up in a list as long as the
// statement's, so a statement's binding grows with the square of its size: at a hundred rows
// that lookup cost more than the statements saved, at 10 to 50 rows the write was cheapest.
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
    : m_db(db), m_user(QString::fromStdString(session.user)),
      m_client(QString::fromStdString(session.client).left(kClientSize)),
      m_unhandledExceptions(std::uncaught_exceptions()) {
    const QDateTime now = QDateTime::currentDateTime();
    m_stamp = db.BindDateTime(now.addMSecs(-now.time().msec()));
}

Batch::~Batch() {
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
    m_values.push_back(
        days ? m_db.BindDate(Database::ReadDate(Value(&key, QStringLiteral("fec_cale"))))
             : m_db.BindDate(QDate()));
    m_values.push_back(QString::fromLatin1(Operation(before, after)));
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

void Batch::Store(int rows, int first) {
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

std::optional<Row> LockedRow(Database& db, const catalog::TableDef& table, const Row& key) {
    QStringList terms;
    QVariantList binds;
    for (const catalog::FieldDef& field : table.fields) {
        if (!field.key) {
            continue;
        }
        terms << field.name + " = ?";
        binds << Value(&key, field.name.toLower());
    }
    const QString lock = db.GetEngine() == Engine::Postgres ? " for update" : "";
    Statement query = db.Reuse("select " + table.ColumnList() + " from " + table.name + " where " +
                               terms.join(" and ") + lock);
    for (const QVariant& bind : binds) {
        query->addBindValue(bind);
    }
    Database::Exec(query);
    if (!query->next()) {
        return std::nullopt;
    }
    return ReadRow(*query);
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
    // The newest row stays whatever its stamp: on SQLite the next id is one past the largest
    // one left, so an emptied table would hand out ids again from 1, below those that clients
    // hold as page marks and that older copies of the history carry.
    QSqlQuery prune = db.Prepare("delete from qgn_history where changed_at < ? and id < (select "
                                 "max(id) from qgn_history)");
    prune.addBindValue(db.BindDateTime(before.startOfDay()));
    Database::Exec(prune);
    const int removed = prune.numRowsAffected();
    tx.Commit();
    return removed;
}

} // namespace qgn::server::history
