/*
 * Reads and writes calendar rows directly through Qt's SQLite driver. SqliteMonthQuery and
 * SqliteMonthWriter each open their own connection under a unique name, prepare one statement in
 * the constructor and reuse it on later calls, binding new values each time. SqliteHistoryInsert
 * instead works on a connection its caller has opened, and shapes its statement from the columns
 * the table really has. Failures to open, prepare or execute become exceptions with Qt's error
 * text.
 */
#include "SqliteFloor.h"

#include <QSqlError>
#include <QSqlRecord>
#include <QVariant>

#include <atomic>
#include <map>
#include <stdexcept>

namespace qvbench {

// Qt keeps connections in a process-wide registry, and adding a name again replaces the earlier
// connection. The atomic counter is shared by all prefixes, so calls may give "floor-month-0" and
// then "floor-writer-1", even from different threads.
QString UniqueConnectionName(const char* prefix) {
    static std::atomic<int> next{0};
    return QString("%1-%2").arg(prefix).arg(next.fetch_add(1));
}

namespace {

QSqlDatabase OpenSqlite(const QString& name, const std::string& path) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
    db.setDatabaseName(QString::fromStdString(path));
    if (!db.open()) {
        throw std::runtime_error("no se pudo abrir " + path + ": " +
                                 db.lastError().text().toStdString());
    }
    return db;
}

void ExecOrThrow(QSqlQuery& query, const char* what) {
    if (!query.exec()) {
        throw std::runtime_error(std::string(what) + ": " + query.lastError().text().toStdString());
    }
}

nlohmann::json JsonOf(const QVariant& value) {
    // Tested first because a null value converted to a number would come out as 0.
    if (value.isNull()) {
        return nullptr;
    }
    // Integers and doubles stay JSON numbers; other types, dates stored as text among them, become
    // strings.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::Double:
        return value.toDouble();
    default:
        return value.toString().toStdString();
    }
}

} // namespace

// A Qt connection must be used in the thread that created it, so each thread needs its own object.
SqliteMonthQuery::SqliteMonthQuery(const std::string& path)
    : name_(UniqueConnectionName("floor-month")) {
    QSqlDatabase db = OpenSqlite(name_, path);
    query_ = new QSqlQuery(db);
    // Tells Qt that rows are read once in order, so it need not cache them. It has to be set
    // before the query is executed.
    query_->setForwardOnly(true);
    if (!query_->prepare("select * from gn_calen where cod_empr = :e and ini_tipc = :i and "
                         "cod_tipc = :t and fec_cale between :d1 and :d2 order by fec_cale")) {
        throw std::runtime_error("no se pudo preparar la consulta del mes: " +
                                 query_->lastError().text().toStdString());
    }
}

SqliteMonthQuery::~SqliteMonthQuery() {
    // The query must go before its connection is removed, or Qt reports the connection as still in
    // use. Passing false fetches the connection without reopening it, and that temporary handle is
    // gone before removeDatabase runs.
    delete query_;
    QSqlDatabase::database(name_, false).close();
    QSqlDatabase::removeDatabase(name_);
}

int SqliteMonthQuery::Run(const MonthKey& key, nlohmann::json* rows) {
    query_->bindValue(":e", key.codEmpr);
    query_->bindValue(":i", QString::fromStdString(key.iniTipc));
    query_->bindValue(":t", key.codTipc);
    // The bounds use the same StoredDate form that InsertDay writes, so the range comparison works
    // on matching text. Both ends are included.
    query_->bindValue(":d1", QString::fromStdString(StoredDate(key.from)));
    query_->bindValue(":d2", QString::fromStdString(StoredDate(key.to)));
    ExecOrThrow(*query_, "falló la consulta del mes");
    int count = 0;
    while (query_->next()) {
        const QSqlRecord record = query_->record();
        // Every column is converted even when rows is null, so a run that only counts does the
        // same reading work.
        nlohmann::json row = nlohmann::json::array();
        for (int column = 0; column < record.count(); ++column) {
            row.push_back(JsonOf(record.value(column)));
        }
        if (rows != nullptr) {
            rows->push_back(std::move(row));
        }
        ++count;
    }
    // Ends the read and releases its lock on the database, while the statement stays prepared for
    // the next Run.
    query_->finish();
    return count;
}

SqliteMonthWriter::SqliteMonthWriter(const std::string& path, const std::string& journalMode,
                                     const std::string& synchronous)
    : name_(UniqueConnectionName("floor-writer")) {
    QSqlDatabase db = OpenSqlite(name_, path);
    QSqlQuery pragma(db);
    for (const std::string& sql :
         {"pragma journal_mode = " + journalMode, "pragma synchronous = " + synchronous,
          std::string("pragma busy_timeout = 10000")}) {
        if (!pragma.exec(QString::fromStdString(sql))) {
            throw std::runtime_error(sql + ": " + pragma.lastError().text().toStdString());
        }
    }
    insert_ = new QSqlQuery(db);
    if (!insert_->prepare("insert into gn_calen (cod_empr, cod_tipc, ini_tipc, fec_cale, "
                          "tip_dias, ind_labo, act_usua, act_hora, act_esta) values (:e, :t, "
                          ":i, :d, :k, :l, 'BENCH', :h, 'A')")) {
        throw std::runtime_error("no se pudo preparar la inserción: " +
                                 insert_->lastError().text().toStdString());
    }
}

SqliteMonthWriter::~SqliteMonthWriter() {
    // As in SqliteMonthQuery, the statement is destroyed before its connection is removed.
    delete insert_;
    QSqlDatabase::database(name_, false).close();
    QSqlDatabase::removeDatabase(name_);
}

// No transaction is begun here: unless one is already open on the connection, every day commits by
// itself. An insert that fails throws and leaves the remaining days unwritten.
void SqliteMonthWriter::SaveMonth(int codEmpr, const std::string& iniTipc, int codTipc, int year,
                                  int month) {
    const QDate first(year, month, 1);
    // February 2024 has 29 days, so day runs from 0 to 28 and the last insert is for the 29th. An
    // invalid month has 0 days and inserts nothing.
    for (int day = 0; day < first.daysInMonth(); ++day) {
        InsertDay(codEmpr, iniTipc, codTipc, first.addDays(day));
    }
}

void SqliteMonthWriter::InsertDay(int codEmpr, const std::string& iniTipc, int codTipc,
                                  const QDate& day) {
    // Qt numbers Monday 1 and Sunday 7. Sundays get 'D' and 'N', the other days 'H' and 'S', the
    // same rule FillPgSet applies.
    const bool sunday = day.dayOfWeek() == 7;
    insert_->bindValue(":e", codEmpr);
    insert_->bindValue(":t", codTipc);
    insert_->bindValue(":i", QString::fromStdString(iniTipc));
    insert_->bindValue(":d", QString::fromStdString(StoredDate(day)));
    insert_->bindValue(":k", sunday ? "D" : "H");
    insert_->bindValue(":l", sunday ? "N" : "S");
    insert_->bindValue(":h", "2024-01-01 00:00:00");
    ExecOrThrow(*insert_, "falló una inserción del mes");
}

// The statement runs on the caller's connection, so its inserts belong to whatever transaction is
// open there.
SqliteHistoryInsert::SqliteHistoryInsert(const QSqlDatabase& db) : insert_(db) {
    // Links each column this class can fill to the kind of value it takes. Keys are lower case
    // because the names read from the table are lowered before the lookup.
    static const std::map<QString, Value> known = {
        {"cod_empr", Value::Company},     {"ini_tipc", Value::Initials},
        {"cod_tipc", Value::Type},        {"fec_cale", Value::Date},
        {"operation", Value::Operation},  {"new_tip_dias", Value::TipDias},
        {"new_ind_labo", Value::IndLabo}, {"user_code", Value::User},
        {"changed_at", Value::Stamp},     {"client", Value::Client}};
    QSqlQuery info(db);
    if (!info.exec("pragma table_info(qgn_history)")) {
        throw std::runtime_error("qgn_history: " + info.lastError().text().toStdString());
    }
    while (info.next()) {
        // The fields of table_info used here are 1 the name, 2 the declared type, 3 the not-null
        // flag, 4 the default and 5 the position in the primary key, 0 when outside it.
        const QString name = info.value(1).toString().toLower();
        const QString type = info.value(2).toString().toLower();
        // A column must be supplied only if it rejects nulls and has no default to fall back on.
        const bool required = info.value(3).toInt() != 0 && info.value(4).isNull();
        const bool key = info.value(5).toInt() != 0;
        const auto found = known.find(name);
        // values_ and columns_ grow together, one entry per column used, and the skipped case adds
        // to neither. InsertDay relies on this match to bind by position.
        if (found != known.end()) {
            values_.push_back(found->second);
        } else if (required && !key) {
            // An unknown required column gets a neutral filler by declared type: "bigint" contains
            // "int" and takes Zero, "varchar(20)" takes Empty.
            values_.push_back(type.contains("int") ? Value::Zero : Value::Empty);
        } else {
            continue; // the id the table numbers itself, or a value the server may leave null
        }
        columns_ << name;
    }
    // SQLite answers table_info for a missing table with no rows and no error, so absence shows
    // only here.
    if (columns_.isEmpty()) {
        throw std::runtime_error("the database has no qgn_history table");
    }
    QStringList marks;
    // One mark per column: three columns give "?, ?, ?".
    for (int i = 0; i < columns_.size(); ++i) {
        marks << "?";
    }
    if (!insert_.prepare("insert into qgn_history (" + columns_.join(", ") + ") values (" +
                         marks.join(", ") + ")")) {
        throw std::runtime_error("qgn_history: " + insert_.lastError().text().toStdString());
    }
}

void SqliteHistoryInsert::InsertDay(int codEmpr, const QString& iniTipc, int codTipc,
                                    const QString& fecCale, const QString& tipDias,
                                    const QString& indLabo) {
    // Values are bound in the order of values_, which is the column order of the prepared insert.
    // Executing the query starts the positions over, so the next call binds from the first mark
    // again.
    for (const Value value : values_) {
        switch (value) {
        case Value::Company:
            insert_.addBindValue(codEmpr);
            break;
        case Value::Initials:
            insert_.addBindValue(iniTipc);
            break;
        case Value::Type:
            insert_.addBindValue(codTipc);
            break;
        case Value::Date:
            insert_.addBindValue(fecCale);
            break;
        case Value::Operation:
            insert_.addBindValue(QStringLiteral("insert"));
            break;
        case Value::TipDias:
            insert_.addBindValue(tipDias);
            break;
        case Value::IndLabo:
            insert_.addBindValue(indLabo);
            break;
        case Value::User:
            insert_.addBindValue(QStringLiteral("BENCH"));
            break;
        case Value::Stamp:
            insert_.addBindValue(QStringLiteral("2026-01-01 00:00:00"));
            break;
        case Value::Client:
            insert_.addBindValue(QStringLiteral("local"));
            break;
        case Value::Zero:
            insert_.addBindValue(0);
            break;
        case Value::Empty:
            insert_.addBindValue(QString(""));
            break;
        }
    }
    ExecOrThrow(insert_, "qgn_history");
}

} // namespace qvbench
