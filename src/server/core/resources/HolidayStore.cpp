/*
 * Reads and writes the database side of holidays, one prepared statement per operation.
 * HolidayStore fixes the calendar type at construction and its queries share one key; the free
 * functions work on a company's local rules instead. Days and marks are read for whole years into
 * maps keyed by day, so a caller can match the two. None of the functions opens a transaction or
 * takes the writer itself: a caller that reads days in order to overwrite them calls LockForWrite
 * first, inside its own transaction.
 */
#include "server/core/resources/HolidayStore.h"

#include "server/core/common/ApiError.h"
#include "server/core/storage/Catalog.h"
#include "server/core/storage/writes/Stamp.h"

#include <QDateTime>
#include <QStringList>

namespace qgn::server::holidays {

namespace {

Day FromQDate(const QDate& date) {
    return writes::ToSysDays(date);
}

// Null and blank text both become a space, so an empty column still yields a character to compare.
// Of longer text only the first character is kept.
char FirstChar(const QVariant& value) {
    const QString text = value.toString().trimmed();
    return text.isEmpty() ? ' ' : text.front().toLatin1();
}

// The order matches kKeyWhere and the first three columns of the settings insert. Placeholders are
// positional, so this goes before the other binds.
void BindKey(QSqlQuery& query, const TypeKey& key) {
    query.addBindValue(key.company);
    query.addBindValue(key.initials);
    query.addBindValue(key.type);
}

const QString kKeyWhere = "cod_empr = ? and ini_tipc = ? and cod_tipc = ?";

} // namespace

// m_season reads m_key, since key has been moved from by then. That relies on m_key being declared
// before m_season in the class. The database is held by reference and must outlive the store.
HolidayStore::HolidayStore(Database& db, TypeKey key)
    : m_db(db), m_key(std::move(key)),
      m_season(qv::calendar::IsSeasonCalendar(m_key.initials.toStdString())) {}

std::optional<QString> HolidayStore::TypeName() {
    QSqlQuery query = m_db.Prepare("select nom_tipc from gn_tipca where " + kKeyWhere);
    BindKey(query, m_key);
    Database::Exec(query);
    if (!query.next()) {
        return std::nullopt;
    }
    // A type whose name is null exists all the same: it gives an empty string, while nullopt is
    // kept for no such row.
    return query.value(0).isNull() ? QString() : query.value(0).toString();
}

std::optional<Settings> HolidayStore::ReadSettings() {
    QSqlQuery query = m_db.Prepare(
        "select country, region, local_rules from qgn_holiday_settings where " + kKeyWhere);
    BindKey(query, m_key);
    Database::Exec(query);
    if (!query.next()) {
        return std::nullopt;
    }
    return Settings{query.value(0).toString().trimmed().toStdString(),
                    query.value(1).toString().trimmed().toStdString(), query.value(2).toInt() != 0};
}

// Inserts the type's settings or, when the key is already there, replaces them whole, user and
// stamp included.
void HolidayStore::SaveSettings(const sessions::Session& session, const Settings& settings) {
    QSqlQuery query = m_db.Prepare(
        "insert into qgn_holiday_settings (cod_empr, ini_tipc, cod_tipc, country, region, "
        "local_rules, act_usua, act_hora) values (?, ?, ?, ?, ?, ?, ?, ?) "
        "on conflict (cod_empr, ini_tipc, cod_tipc) do update set country = excluded.country, "
        "region = excluded.region, local_rules = excluded.local_rules, "
        "act_usua = excluded.act_usua, act_hora = excluded.act_hora");
    BindKey(query, m_key);
    query.addBindValue(QString::fromStdString(settings.country));
    query.addBindValue(QString::fromStdString(settings.region));
    query.addBindValue(settings.localRules ? 1 : 0);
    query.addBindValue(QString::fromStdString(session.user));
    query.addBindValue(writes::Stamp(m_db));
    Database::Exec(query);
}

// Both years are inclusive: 2025 and 2026 read from 2025-01-01 to 2026-12-31. Days without a row
// are simply absent from the map.
std::map<Day, DayClass> HolidayStore::StoredDays(int first, int last) {
    QSqlQuery query = m_db.Prepare("select fec_cale, tip_dias, ind_labo from gn_calen where " +
                                   kKeyWhere + " and fec_cale >= ? and fec_cale <= ?");
    BindKey(query, m_key);
    query.addBindValue(m_db.BindDate(QDate(first, 1, 1)));
    query.addBindValue(m_db.BindDate(QDate(last, 12, 31)));
    Database::Exec(query);
    std::map<Day, DayClass> days;
    while (query.next()) {
        const QDate date = Database::ReadDate(query.value(0));
        if (date.isValid()) {
            days[FromQDate(date)] = {FirstChar(query.value(1)), FirstChar(query.value(2))};
        }
    }
    return days;
}

// The selects are run for their row locks and their results are not read. The type goes first, so
// no day can be added between the two statements; the second then holds the days already there
// against edits.
void HolidayStore::LockForWrite(int first, int last) {
    if (m_db.Sql().OneWriter()) {
        return;
    }
    // A day's insert holds its type row for share, so the type's lock keeps new days out.
    QSqlQuery type =
        m_db.Prepare("select 1 from gn_tipca where " + kKeyWhere + m_db.Sql().ForUpdate());
    BindKey(type, m_key);
    Database::Exec(type);
    QSqlQuery days = m_db.Prepare("select 1 from gn_calen where " + kKeyWhere +
                                  " and fec_cale >= ? and fec_cale <= ?" + m_db.Sql().ForUpdate());
    BindKey(days, m_key);
    days.addBindValue(m_db.BindDate(QDate(first, 1, 1)));
    days.addBindValue(m_db.BindDate(QDate(last, 12, 31)));
    Database::Exec(days);
}

std::map<Day, GeneratedMark> HolidayStore::Marks(int first, int last) {
    QSqlQuery query =
        m_db.Prepare("select fec_cale, rule_ids, tip_dias, ind_labo from qgn_generated_days "
                     "where " +
                     kKeyWhere + " and fec_cale >= ? and fec_cale <= ?");
    BindKey(query, m_key);
    query.addBindValue(m_db.BindDate(QDate(first, 1, 1)));
    query.addBindValue(m_db.BindDate(QDate(last, 12, 31)));
    Database::Exec(query);
    std::map<Day, GeneratedMark> marks;
    while (query.next()) {
        const QDate date = Database::ReadDate(query.value(0));
        if (!date.isValid()) {
            continue;
        }
        GeneratedMark mark{{}, {FirstChar(query.value(2)), FirstChar(query.value(3))}};
        // rule_ids is a comma-separated list: "a,b" gives two ids, and empty text gives none
        // instead of one empty id.
        for (const QString& id : query.value(1).toString().split(',', Qt::SkipEmptyParts)) {
            mark.ruleIds.push_back(id.toStdString());
        }
        marks[FromQDate(date)] = std::move(mark);
    }
    return marks;
}

// Ordered by id, so the rules come in a stable order. No bounds are checked here, which leaves a
// company with too many rules able to list them.
std::vector<LocalRule> ReadLocalRules(Database& db, int company) {
    QSqlQuery query = db.Prepare(
        "select rule_id, rule_text from qgn_local_rules where cod_empr = ? order by rule_id");
    query.addBindValue(company);
    Database::Exec(query);
    std::vector<LocalRule> rules;
    while (query.next()) {
        rules.push_back(
            {query.value(0).toString().toStdString(), query.value(1).toString().toStdString()});
    }
    return rules;
}

void SaveLocalRule(Database& db, const sessions::Session& session, int company,
                   const LocalRule& rule) {
    QSqlQuery query =
        db.Prepare("insert into qgn_local_rules (cod_empr, rule_id, rule_text, act_usua, act_hora) "
                   "values (?, ?, ?, ?, ?) on conflict (cod_empr, rule_id) do update set "
                   "rule_text = excluded.rule_text, act_usua = excluded.act_usua, "
                   "act_hora = excluded.act_hora");
    query.addBindValue(company);
    query.addBindValue(QString::fromStdString(rule.id));
    query.addBindValue(QString::fromStdString(rule.text));
    query.addBindValue(QString::fromStdString(session.user));
    query.addBindValue(writes::Stamp(db));
    Database::Exec(query);
}

bool DeleteLocalRule(Database& db, int company, const std::string& id) {
    QSqlQuery query = db.Prepare("delete from qgn_local_rules where cod_empr = ? and rule_id = ?");
    query.addBindValue(company);
    query.addBindValue(QString::fromStdString(id));
    Database::Exec(query);
    // Zero rows affected means the id was not there.
    return query.numRowsAffected() > 0;
}

} // namespace qgn::server::holidays
