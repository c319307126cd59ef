#include "server/core/storage/writes/DayInserts.h"

#include "server/core/common/IsoText.h"

#include <string>

namespace qgn::server {

namespace {

// Rows per statement: enough that the statement's own cost vanishes, few enough that the list
// of a long import stays a small text.
constexpr int kBatchRows = 500;

// The codes go as text, which the insert fits to the char columns and refuses when too long (a
// cast to char(n) would cut it short instead).
QString InsertSql(const Dialect& sql) {
    return "insert into gn_calen (cod_empr, ini_tipc, cod_tipc, act_usua, act_hora, act_esta, "
           "fec_cale, tip_dias, ind_labo) select " +
           sql.Param("smallint") + ", " + sql.Param("text") + ", " + sql.Param("smallint") + ", " +
           sql.Param("text") + ", " + sql.Param("timestamp") + ", 'A', " + sql.Member(0, "date") +
           ", " + sql.Member(1) + ", " + sql.Member(2) + sql.FromList();
}

} // namespace

DayInserts::DayInserts(Database& db, int company, const QString& initials, int type,
                       const QString& user, const QVariant& stamp)
    : m_db(db), m_company(company), m_initials(initials), m_type(type), m_user(user),
      m_stamp(stamp) {}

void DayInserts::Add(std::chrono::sys_days day, char tipDias, char indLabo) {
    const std::chrono::year_month_day date{day};
    const int year = static_cast<int>(date.year());
    if (year < 0 || year > 9999) {
        throw DbError(DbError::Kind::Other,
                      "gn_calen: the year " + std::to_string(year) + " has no four-digit ISO date");
    }
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!letter(tipDias) || !letter(indLabo)) {
        throw DbError(DbError::Kind::Other, "gn_calen: a day's codes must be letters");
    }
    m_days += m_count == 0 ? "[[\"" : ",[\"";
    // Written digit by digit, since a formatted print per day cost more than the day's insert.
    iso::AppendDate(m_days, year, static_cast<int>(static_cast<unsigned>(date.month())),
                    static_cast<int>(static_cast<unsigned>(date.day())));
    m_days += "\",\"";
    m_days += tipDias;
    m_days += "\",\"";
    m_days += indLabo;
    m_days += "\"]";
    if (++m_count == kBatchRows) {
        Flush();
    }
}

void DayInserts::Flush() {
    if (m_count == 0) {
        return;
    }
    m_days += ']';
    Statement insert = m_db.Reuse(InsertSql(m_db.Sql()));
    for (const QVariant& value : {m_company, m_initials, m_type, m_user, m_stamp}) {
        insert->addBindValue(value);
    }
    insert->addBindValue(QString::fromLatin1(m_days.data(), static_cast<qsizetype>(m_days.size())));
    m_days.clear();
    m_count = 0;
    Database::Exec(insert);
}

} // namespace qgn::server
