#include "server/core/storage/writes/HistoryRows.h"

#include "server/core/common/IsoText.h"
#include "server/core/common/LocalClock.h"

#include <QDateTime>
#include <QSqlDriver>
#include <QSqlRecord>
#include <QStringList>
#include <algorithm>
#include <exception>
#include <stdexcept>

namespace qgn::server::history {

namespace {

using catalog::FieldType;

// Wide enough for any IPv6 text; "local" for the in-process transport.
constexpr int kClientSize = 64;

// The server's clock as a history row keeps it, to the second.
QVariant Stamp(Database& db) {
    return db.BindDateTime(clock::LocalSecond());
}

QString ClientOf(const sessions::Session& session) {
    return QString::fromStdString(session.client).left(kClientSize);
}

// The origin as its two columns bind it: a kind that needs no ref leaves the ref null.
QVariant OriginNameOf(const Origin& origin) {
    return OriginName(origin.kind);
}

QVariant OriginRefOf(const Origin& origin) {
    if (origin.ref.isEmpty()) {
        return QVariant(QMetaType(QMetaType::QString));
    }
    return origin.ref.left(kOriginRefSize);
}

// Runs a history insert with its values and returns how many rows it stored. On SQLite through
// SQLite's own binding where it takes the values: QtSql's, which builds and looks up a
// placeholder name for each value, cost about as much as the day's own insert.
int Store(Database& db, const QString& sql, const QVariantList& values) {
    int affected = 0;
    if (db.ExecBound(sql, values, affected)) {
        return affected;
    }
    Statement insert = db.Reuse(sql);
    for (const QVariant& value : values) {
        insert->addBindValue(value);
    }
    Database::Exec(insert);
    return insert->numRowsAffected();
}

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

// Null as QtSql binds it: a null value, or a text that is null, since QVariant holding a
// null QString is not null by itself.
bool IsNull(const QVariant& value) {
    return value.isNull() || (value.typeId() == QMetaType::QString &&
                              static_cast<const QString*>(value.constData())->isNull());
}

// Appends text to a JSON list as a JSON string, or null. Most history texts are ASCII and are
// copied as they stand; the rest go in UTF-8, which the list is bound as.
void AppendJsonText(std::string& json, const QVariant& value) {
    if (IsNull(value)) {
        json += "null";
        return;
    }
    const QString text = value.toString();
    const auto escaped = [&json](unsigned char c) {
        if (c == '"' || c == '\\') {
            json.push_back('\\');
            json.push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            static const char hex[] = "0123456789abcdef";
            json += "\\u00";
            json.push_back(hex[c >> 4]);
            json.push_back(hex[c & 0xf]);
        } else {
            json.push_back(static_cast<char>(c));
        }
    };
    json.push_back('"');
    const std::size_t start = json.size();
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            json.resize(start);
            for (const char byte : text.toUtf8()) {
                escaped(static_cast<unsigned char>(byte));
            }
            break;
        }
        escaped(static_cast<unsigned char>(c.unicode()));
    }
    json.push_back('"');
}

// Appends the day as ISO text, written digit by digit since a formatted print per day cost
// more than the rest of the day's row. On SQLite a day read from gn_calen or bound by a write
// is already that text and goes as it is, as the single row's insert binds it.
void AppendJsonDay(std::string& json, bool sqlite, const QVariant& value) {
    if (sqlite && value.typeId() == QMetaType::QString) {
        const QString& text = *static_cast<const QString*>(value.constData());
        if (text.size() == 10) {
            AppendJsonText(json, value);
            return;
        }
    }
    const QDate date =
        value.typeId() == QMetaType::QDate ? value.toDate() : Database::ReadDate(value);
    if (!date.isValid()) {
        json += "null";
        return;
    }
    if (date.year() < 0 || date.year() > 9999) {
        AppendJsonText(json, iso::DateText(date));
        return;
    }
    json += '"';
    iso::AppendDate(json, date.year(), date.month(), date.day());
    json += '"';
}

// A day's codes in a compact row: a letter as it stands, a null as '-', which no code is.
constexpr char kNullCode = '-';

// The code as a compact row holds it, or 0 when it is neither null nor one letter.
char CompactCode(const QVariant& value) {
    if (IsNull(value)) {
        return kNullCode;
    }
    const QString text = value.toString();
    if (text.size() != 1) {
        return 0;
    }
    const char16_t c = text.front().unicode();
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? static_cast<char>(c) : 0;
}

// A day's row as one JSON string of fixed layout: the date's ten characters, the old and new
// tip_dias and ind_labo (see CompactCode), then, when the rows do not share one, the operation's
// first letter. The database takes it apart with substr, where a list per row made it parse
// that list once per value. False, with nothing appended, for a row that does not fit.
bool AppendCompactDay(std::string& json, bool sqlite, const QVariant& day, const Row* before,
                      const Row* after) {
    const char codes[] = {CompactCode(Value(before, QStringLiteral("tip_dias"))),
                          CompactCode(Value(before, QStringLiteral("ind_labo"))),
                          CompactCode(Value(after, QStringLiteral("tip_dias"))),
                          CompactCode(Value(after, QStringLiteral("ind_labo")))};
    if (std::find(std::begin(codes), std::end(codes), '\0') != std::end(codes)) {
        return false;
    }
    const std::size_t start = json.size();
    AppendJsonDay(json, sqlite, day);
    // A quoted date of ten characters that needed no escape.
    if (json.size() - start != 12 || json[start] != '"' ||
        std::any_of(json.begin() + static_cast<std::ptrdiff_t>(start) + 1, json.end() - 1,
                    [](char c) { return c == '\\' || static_cast<unsigned char>(c) >= 0x80; })) {
        json.resize(start);
        return false;
    }
    json.pop_back();
    json.append(codes, sizeof codes);
    return true;
}

// Rows per bulk statement: enough that the statement's own cost vanishes, few enough that the
// list of a long write stays a small text.
constexpr int kBatchRows = 500;

// The insert of one row, every value bound: cheaper than a list for a change of one row.
QString InsertSql() {
    return "insert into qgn_history (cod_empr, ini_tipc, cod_tipc, fec_cale, operation, "
           "old_tip_dias, old_ind_labo, new_tip_dias, new_ind_labo, old_nom_tipc, "
           "new_nom_tipc, user_code, changed_at, client, origin, origin_ref) values "
           "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
}

// The insert of many rows of one type, bound as company, initials, type, [operation,] user,
// stamp, client, origin, origin's ref and the JSON list; each member of the list holds a day's
// date and its old and new tip_dias and ind_labo, or a type's old and new nom_tipc, then the
// row's operation when the rows do not share one. The list's order is the order of the ids.
// The texts are cast to text, which the insert then fits to the columns and refuses when too
// long.
QString ListInsertSql(const Dialect& sql, bool days, bool sharedOperation) {
    const QString columns = days ? "fec_cale, old_tip_dias, old_ind_labo, new_tip_dias, "
                                   "new_ind_labo"
                                 : "old_nom_tipc, new_nom_tipc";
    const int members = days ? 5 : 2;
    QString insert = "insert into qgn_history (cod_empr, ini_tipc, cod_tipc, operation, "
                     "user_code, changed_at, client, origin, origin_ref, " +
                     columns + ") select " + sql.Param("smallint") + ", " + sql.Param("text") +
                     ", " + sql.Param("smallint") + ", " +
                     (sharedOperation ? sql.Param("text") : sql.Member(members)) + ", " +
                     sql.Param("text") + ", " + sql.Param("timestamp") + ", " + sql.Param("text") +
                     ", " + sql.Param("text") + ", " + sql.Param("text");
    for (int i = 0; i < members; ++i) {
        insert += ", " + sql.Member(i, days && i == 0 ? "date" : nullptr);
    }
    return insert + sql.FromList();
}

// The insert of many compact day rows (see AppendCompactDay) of one type, bound as
// ListInsertSql binds them.
QString CompactInsertSql(const Dialect& sql, bool sharedOperation) {
    const auto code = [](int at) {
        return QString("nullif(substr(value, %1, 1), '%2')").arg(at).arg(kNullCode);
    };
    QString insert = "insert into qgn_history (cod_empr, ini_tipc, cod_tipc, operation, "
                     "user_code, changed_at, client, origin, origin_ref, fec_cale, old_tip_dias, "
                     "old_ind_labo, new_tip_dias, new_ind_labo) select " +
                     sql.Param("smallint") + ", " + sql.Param("text") + ", " +
                     sql.Param("smallint") + ", ";
    insert += sharedOperation ? sql.Param("text")
                              : QString("case substr(value, 15, 1) when 'i' then 'insert' when "
                                        "'u' then 'update' else 'delete' end");
    insert += ", " + sql.Param("text") + ", " + sql.Param("timestamp") + ", " + sql.Param("text") +
              ", " + sql.Param("text") + ", " + sql.Param("text") + ", " +
              sql.Cast("substr(value, 1, 10)", "date");
    for (int at = 11; at <= 14; ++at) {
        insert += ", " + code(at);
    }
    return insert + sql.FromList(true);
}

Row ReadRow(QSqlQuery& query) {
    Row row;
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i) {
        row[record.fieldName(i).toLower()] = query.value(i);
    }
    return row;
}

} // namespace

Batch::Batch(Database& db, const sessions::Session& session, const Origin& origin)
    : m_db(db), m_sqlite(db.GetEngine() == Engine::Sqlite),
      m_user(QString::fromStdString(session.user)), m_stamp(Stamp(db)), m_client(ClientOf(session)),
      m_origin(OriginNameOf(origin)), m_originRef(OriginRefOf(origin)),
      m_unhandledExceptions(std::uncaught_exceptions()) {}

void Batch::SetOrigin(const Origin& origin) {
    m_origin = OriginNameOf(origin);
    m_originRef = OriginRefOf(origin);
}

Batch::~Batch() {
    // Rows left while no exception unwinds mean a write committed without part of its history.
    if (!m_ends.empty() && std::uncaught_exceptions() == m_unhandledExceptions) {
        qCritical("qgn_history: %d rows of a write were never stored",
                  static_cast<int>(m_ends.size()));
    }
}

void Batch::Add(const catalog::TableDef& table, const Row* before, const Row* after) {
    const Row& key = after ? *after : *before;
    const bool days = IsDays(table);
    const int company = Value(&key, QStringLiteral("cod_empr")).toInt();
    const QString initials = Initials(Value(&key, QStringLiteral("ini_tipc")));
    const int type = Value(&key, QStringLiteral("cod_tipc")).toInt();
    const QVariant day = days ? Value(&key, QStringLiteral("fec_cale")) : QVariant();
    // A day that does not fit a compact row goes as a list, in a statement of its own form.
    Form form = days ? Form::CompactDays : Form::Types;
    const std::size_t start = m_rows.size();
    if (days && !AppendCompactDay(m_rows, m_sqlite, day, before, after)) {
        form = Form::Days;
    }
    if (!m_ends.empty() &&
        (form != m_form || company != m_company || type != m_type || initials != m_initials ||
         m_origin != m_waitingOrigin || m_originRef != m_waitingOriginRef)) {
        const std::string row = m_rows.substr(start);
        m_rows.resize(start);
        Flush();
        m_rows = row;
    }
    m_form = form;
    m_waitingOrigin = m_origin;
    m_waitingOriginRef = m_originRef;
    m_company = company;
    m_initials = initials;
    m_type = type;
    if (form == Form::Days) {
        m_rows.push_back('[');
        AppendJsonDay(m_rows, m_sqlite, day);
        for (const Row* row : {before, after}) {
            m_rows.push_back(',');
            AppendJsonText(m_rows, Value(row, QStringLiteral("tip_dias")));
            m_rows.push_back(',');
            AppendJsonText(m_rows, Value(row, QStringLiteral("ind_labo")));
        }
    } else if (form == Form::Types) {
        m_rows.push_back('[');
        AppendJsonText(m_rows, Value(before, QStringLiteral("nom_tipc")));
        m_rows.push_back(',');
        AppendJsonText(m_rows, Value(after, QStringLiteral("nom_tipc")));
    }
    m_ends.push_back(m_rows.size());
    m_operations.push_back(&Operation(before, after));
    if (m_ends.size() == static_cast<std::size_t>(kBatchRows)) {
        Flush();
    }
}

void Batch::Flush() {
    if (m_ends.empty()) {
        return;
    }
    const QString* const operation = m_operations.front();
    const bool shared =
        std::all_of(m_operations.begin(), m_operations.end(),
                    [operation](const QString* other) { return other == operation; });
    m_list.clear();
    m_list.reserve(m_rows.size() + m_ends.size() * 12 + 2);
    m_list.push_back('[');
    std::size_t start = 0;
    for (std::size_t i = 0; i < m_ends.size(); ++i) {
        if (i > 0) {
            m_list.push_back(',');
        }
        m_list.append(m_rows, start, m_ends[i] - start);
        if (m_form == Form::CompactDays) {
            if (!shared) {
                m_list.push_back(static_cast<char>(m_operations[i]->front().unicode()));
            }
            m_list.push_back('"');
        } else {
            if (!shared) {
                m_list += ",\"";
                m_list += m_operations[i]->toStdString();
                m_list.push_back('"');
            }
            m_list.push_back(']');
        }
        start = m_ends[i];
    }
    m_list.push_back(']');
    m_rows.clear();
    m_ends.clear();
    m_operations.clear();

    Statement insert = m_db.Reuse(m_form == Form::CompactDays
                                      ? CompactInsertSql(m_db.Sql(), shared)
                                      : ListInsertSql(m_db.Sql(), m_form == Form::Days, shared));
    insert->addBindValue(m_company);
    insert->addBindValue(m_initials);
    insert->addBindValue(m_type);
    if (shared) {
        insert->addBindValue(*operation);
    }
    insert->addBindValue(m_user);
    insert->addBindValue(m_stamp);
    insert->addBindValue(m_client);
    insert->addBindValue(m_waitingOrigin);
    insert->addBindValue(m_waitingOriginRef);
    // SQLite takes the list's UTF-8 bytes as they stand when they come as a blob cast to text;
    // bound as text, QtSql would hand them over in UTF-16 for SQLite to turn back.
    if (m_sqlite) {
        insert->addBindValue(QByteArray(m_list.data(), static_cast<qsizetype>(m_list.size())));
    } else {
        insert->addBindValue(
            QString::fromUtf8(m_list.data(), static_cast<qsizetype>(m_list.size())));
    }
    Database::Exec(insert);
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

void RecordChange(Database& db, const sessions::Session& session, const Origin& origin,
                  const catalog::TableDef& table, const Row* before, const Row* after) {
    if (!before && !after) {
        return;
    }
    if (before && after && !SameKey(table, *before, *after)) {
        Batch batch(db, session, origin);
        RecordChange(batch, table, before, after);
        batch.Flush();
        return;
    }
    const bool sqlite = db.GetEngine() == Engine::Sqlite;
    const Row& key = after ? *after : *before;
    const bool days = IsDays(table);
    // Braces, since clang reads the parenthesised form as a function declaration.
    const QVariant none{QMetaType(QMetaType::QString)};
    const QVariantList values = {QVariant(Value(&key, QStringLiteral("cod_empr")).toInt()),
                                 QVariant(Initials(Value(&key, QStringLiteral("ini_tipc")))),
                                 QVariant(Value(&key, QStringLiteral("cod_tipc")).toInt()),
                                 days ? Day(db, sqlite, Value(&key, QStringLiteral("fec_cale")))
                                      : db.BindDate(QDate()),
                                 QVariant(Operation(before, after)),
                                 days ? Text(before, QStringLiteral("tip_dias")) : none,
                                 days ? Text(before, QStringLiteral("ind_labo")) : none,
                                 days ? Text(after, QStringLiteral("tip_dias")) : none,
                                 days ? Text(after, QStringLiteral("ind_labo")) : none,
                                 days ? none : Text(before, QStringLiteral("nom_tipc")),
                                 days ? none : Text(after, QStringLiteral("nom_tipc")),
                                 QVariant(QString::fromStdString(session.user)),
                                 Stamp(db),
                                 QVariant(ClientOf(session)),
                                 OriginNameOf(origin),
                                 OriginRefOf(origin)};
    static const QString sql = InsertSql();
    Store(db, sql, values);
}

namespace {

// What LockedRow needs of a table, built once: the read of one row by its key,
// the lower-case names of its columns in the order read, and those of its key.
struct RowRead {
    QString select;
    std::vector<QString> columns;
    std::vector<QString> key;
    // The terms that pick the row, bound with the key's values in the order of key.
    QString where;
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
    read.where = terms.join(" and ");
    read.select = "select " + table.ColumnList() + " from " + table.name + " where " + read.where;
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

// The columns of a table whose values the history keeps, as old_ and new_ of their names.
const std::vector<QString>& Recorded(const catalog::TableDef& table) {
    static const std::vector<QString> days = {QStringLiteral("tip_dias"),
                                              QStringLiteral("ind_labo")};
    static const std::vector<QString> types = {QStringLiteral("nom_tipc")};
    return IsDays(table) ? days : types;
}

// The statements of RecordInPlace for a table, built once: the delete's, and an update's for
// each choice of recorded columns it sets (bit i for Recorded(table)[i]), whose new values are
// bound while the others stay what the row holds.
struct InPlaceSql {
    QString remove;
    std::vector<QString> updates;
};

QString BuildInPlaceSql(const catalog::TableDef& table, bool update, unsigned sets) {
    const bool days = IsDays(table);
    const std::vector<QString>& recorded = Recorded(table);
    QStringList olds;
    QStringList news;
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        olds << recorded[i];
        news << (!update              ? QStringLiteral("null")
                 : (sets & (1u << i)) ? QStringLiteral("?")
                                      : recorded[i]);
    }
    const QString values = days ? olds.join(", ") + ", " + news.join(", ") + ", null, null"
                                : "null, null, null, null, " + olds.front() + ", " + news.front();
    return "insert into qgn_history (cod_empr, ini_tipc, cod_tipc, fec_cale, operation, "
           "old_tip_dias, old_ind_labo, new_tip_dias, new_ind_labo, old_nom_tipc, "
           "new_nom_tipc, user_code, changed_at, client, origin, origin_ref) select ?, ?, ?, " +
           QString(days ? "?" : "null") + ", '" + (update ? "update" : "delete") + "', " + values +
           ", ?, ?, ?, ?, ? from " + table.name + " where " + RowReadOf(table).where;
}

InPlaceSql BuildInPlaceSqls(const catalog::TableDef& table) {
    InPlaceSql built{BuildInPlaceSql(table, false, 0), {}};
    for (unsigned sets = 0; sets < (1u << Recorded(table).size()); ++sets) {
        built.updates.push_back(BuildInPlaceSql(table, true, sets));
    }
    return built;
}

const InPlaceSql& InPlaceSqlOf(const catalog::TableDef& table) {
    static const InPlaceSql days = BuildInPlaceSqls(catalog::GnCalen());
    static const InPlaceSql types = BuildInPlaceSqls(catalog::GnTipca());
    if (&table == &catalog::GnCalen()) {
        return days;
    }
    if (&table == &catalog::GnTipca()) {
        return types;
    }
    throw std::logic_error("qgn_history: no history is kept of " + table.name.toStdString());
}

} // namespace

bool RecordInPlace(Database& db, const sessions::Session& session, const Origin& origin,
                   const catalog::TableDef& table, const Row& key, const Row* set) {
    if (!db.Sql().OneWriter()) {
        throw std::logic_error("qgn_history: a change is recorded in place only with one writer");
    }
    const bool days = IsDays(table);
    QVariantList binds = {QVariant(Value(&key, QStringLiteral("cod_empr")).toInt()),
                          QVariant(Initials(Value(&key, QStringLiteral("ini_tipc")))),
                          QVariant(Value(&key, QStringLiteral("cod_tipc")).toInt())};
    if (days) {
        binds << Day(db, true, Value(&key, QStringLiteral("fec_cale")));
    }
    const std::vector<QString>& recorded = Recorded(table);
    unsigned sets = 0;
    for (std::size_t i = 0; set && i < recorded.size(); ++i) {
        if (set->count(recorded[i]) > 0) {
            sets |= 1u << i;
            binds << Text(set, recorded[i]);
        }
    }
    binds << QString::fromStdString(session.user) << Stamp(db) << ClientOf(session)
          << OriginNameOf(origin) << OriginRefOf(origin);
    for (const QString& column : RowReadOf(table).key) {
        binds << Value(&key, column);
    }
    const InPlaceSql& sqls = InPlaceSqlOf(table);
    const QString& sql = set ? sqls.updates[sets] : sqls.remove;
    return Store(db, sql, binds) > 0;
}

std::optional<Row> LockedRow(Database& db, const catalog::TableDef& table, const Row& key) {
    const RowRead& read = RowReadOf(table);
    Statement query = db.Reuse(read.select + db.Sql().ForUpdate());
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

void RecordDeletedDays(Database& db, const sessions::Session& session, const Origin& origin,
                       QSqlQuery& deleted, const QVariant& company, const QVariant& initials,
                       const QVariant& type) {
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
    Batch batch(db, session, origin);
    for (const Row& row : rows) {
        RecordChange(batch, catalog::GnCalen(), &row, nullptr);
    }
    batch.Flush();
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
