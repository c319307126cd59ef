#include "server/core/DayInserts.h"

namespace qgn::server {

namespace {

constexpr int kDayColumns = 3;
// Rows per insert: past a few dozen rows a statement's binding on SQLite grows faster than the
// statements it saves (see the change history's batches).
constexpr int kBatchRows = 50;

// PostgreSQL cannot type the parameters of a select list or of a VALUES list from the columns
// they go into, so each is cast there: the numbers, date and stamp to their types, the codes to
// text, which the insert then fits to the char columns and refuses when too long (a cast to
// char(n) would cut it short instead). SQLite takes the column's
// affinity on insert, and its cast to date would read '2026-01-01' as the number 2026.
QString Cast(Engine engine, const char* value, const char* type) {
    if (engine != Engine::Postgres) {
        return QString::fromLatin1(value);
    }
    return QStringLiteral("cast(%1 as %2)")
        .arg(QString::fromLatin1(value), QString::fromLatin1(type));
}

QString InsertSql(Engine engine, int rows) {
    QString sql = "insert into gn_calen (cod_empr, ini_tipc, cod_tipc, act_usua, act_hora, "
                  "act_esta, fec_cale, tip_dias, ind_labo) select " +
                  Cast(engine, "?", "smallint") + ", " + Cast(engine, "?", "text") + ", " +
                  Cast(engine, "?", "smallint") + ", " + Cast(engine, "?", "text") + ", " +
                  Cast(engine, "?", "timestamp") + ", 'A', column1, column2, column3 from (values ";
    const QString one = "(" + Cast(engine, "?", "date") + ", " + Cast(engine, "?", "text") + ", " +
                        Cast(engine, "?", "text") + ")";
    sql.reserve(sql.size() + rows * (one.size() + 2) + 8);
    for (int i = 0; i < rows; ++i) {
        if (i > 0) {
            sql += ", ";
        }
        sql += one;
    }
    return sql + ") as days";
}

} // namespace

DayInserts::DayInserts(Database& db, int company, const QString& initials, int type,
                       const QString& user, const QVariant& stamp)
    : m_db(db), m_fixed{company, initials, type, user, stamp} {
    m_days.reserve(kBatchRows * kDayColumns);
}

void DayInserts::Add(const QVariant& date, QChar tipDias, QChar indLabo) {
    m_days.push_back(date);
    m_days.push_back(QString(tipDias));
    m_days.push_back(QString(indLabo));
    if (m_days.size() == static_cast<size_t>(kBatchRows * kDayColumns)) {
        Flush();
    }
}

void DayInserts::Store(int rows, int first) {
    const QString sql = InsertSql(m_db.GetEngine(), rows);
    const auto bind = [&](QSqlQuery& insert) {
        for (const QVariant& value : m_fixed) {
            insert.addBindValue(value);
        }
        const int end = first + rows * kDayColumns;
        for (int i = first; i < end; ++i) {
            insert.addBindValue(m_days[static_cast<size_t>(i)]);
        }
        Database::Exec(insert);
    };
    // The full size comes back on every long write and stays prepared; a remainder is prepared
    // for its one use, so that the connection does not keep every size.
    if (rows == kBatchRows) {
        Statement insert = m_db.Reuse(sql);
        bind(*insert);
        return;
    }
    QSqlQuery insert = m_db.Prepare(sql);
    bind(insert);
}

void DayInserts::Flush() {
    const int rows = static_cast<int>(m_days.size()) / kDayColumns;
    for (int done = 0; done < rows; done += kBatchRows) {
        Store(std::min(kBatchRows, rows - done), done * kDayColumns);
    }
    m_days.clear();
}

} // namespace qgn::server
