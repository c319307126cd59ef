#include "server/core/resources/WorkingDaysStore.h"

#include "calendar/DayClassification.h"
#include <algorithm>
#include <chrono>

namespace qgn::server::workdays {

namespace {

// Equality on the leading key columns and a range on fec_cale: the primary key of gn_calen
// answers it without reading another type's days.
const QString kStoredDays = "select fec_cale, tip_dias, ind_labo from gn_calen where cod_empr = ? "
                            "and ini_tipc = ? and cod_tipc = ? and fec_cale >= ? and "
                            "fec_cale <= ? order by fec_cale";

const QString kType =
    "select nom_tipc from gn_tipca where cod_empr = ? and ini_tipc = ? and cod_tipc = ?";

QChar FirstChar(const QVariant& value) {
    const QString text = value.toString().trimmed();
    return text.isEmpty() ? QChar() : text.front();
}

} // namespace

bool IsWorking(const DayInfo& day, Rule rule) {
    return rule == Rule::Habil ? day.tipDias == QChar('H') : day.indLabo == QChar('S');
}

QDate FirstDay() {
    return QDate(1, 1, 1);
}

QDate LastDay() {
    return QDate(9999, 12, 31);
}

DayStore::DayStore(Database& db, CalendarKey key, Stats& stats)
    : m_db(db), m_key(std::move(key)), m_stats(stats),
      m_season(qv::calendar::IsSeasonCalendar(m_key.initials.toStdString())) {}

std::optional<QString> DayStore::TypeName() {
    QSqlQuery query = m_db.Prepare(kType);
    query.addBindValue(m_key.company);
    query.addBindValue(m_key.initials);
    query.addBindValue(m_key.type);
    ++m_stats.queries;
    Database::Exec(query);
    if (!query.next()) {
        return std::nullopt;
    }
    return query.value(0).isNull() ? QString() : query.value(0).toString();
}

std::vector<DayInfo> DayStore::Span(const QDate& first, const QDate& last) {
    QSqlQuery query = m_db.Prepare(kStoredDays);
    query.addBindValue(m_key.company);
    query.addBindValue(m_key.initials);
    query.addBindValue(m_key.type);
    query.addBindValue(m_db.BindDate(first));
    query.addBindValue(m_db.BindDate(last));
    ++m_stats.queries;
    Database::Exec(query);

    std::vector<DayInfo> days;
    days.reserve(static_cast<std::size_t>(first.daysTo(last) + 1));
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        // QDate counts Monday 1 to Sunday 7, which std::chrono::weekday reads as it is.
        const qv::calendar::DayClass byDefault = qv::calendar::DefaultDayClass(
            std::chrono::weekday(static_cast<unsigned>(day.dayOfWeek())), m_season);
        days.push_back({day, QChar(byDefault.tipoDia), QChar(byDefault.laborable), false});
    }
    while (query.next()) {
        const QDate day = Database::ReadDate(query.value(0));
        if (!day.isValid() || day < first || day > last) {
            continue;
        }
        DayInfo& entry = days[static_cast<std::size_t>(first.daysTo(day))];
        entry.tipDias = FirstChar(query.value(1));
        entry.indLabo = FirstChar(query.value(2));
        entry.stored = true;
    }
    return days;
}

// Each read covers twice the days of the one before: a few hundred working days are found in
// the first year read, and a calendar with no working day ahead still ends in a handful of
// queries rather than one per year.
std::optional<DayInfo> DayStore::Walk(const QDate& start, int n, Rule rule) {
    int remaining = n > 0 ? n : -n;
    qint64 chunk = kChunkDays;
    if (n > 0) {
        const QDate limit = std::min(start.addDays(kMaxSpanDays), LastDay());
        for (QDate from = start.addDays(1); from <= limit; chunk *= 2) {
            const QDate to = std::min(from.addDays(chunk - 1), limit);
            for (const DayInfo& day : Span(from, to)) {
                if (IsWorking(day, rule) && --remaining == 0) {
                    return day;
                }
            }
            from = to.addDays(1);
        }
        return std::nullopt;
    }
    const QDate limit = std::max(start.addDays(-kMaxSpanDays), FirstDay());
    for (QDate to = start.addDays(-1); to >= limit; chunk *= 2) {
        const QDate from = std::max(to.addDays(-(chunk - 1)), limit);
        const std::vector<DayInfo> days = Span(from, to);
        for (auto day = days.rbegin(); day != days.rend(); ++day) {
            if (IsWorking(*day, rule) && --remaining == 0) {
                return *day;
            }
        }
        to = from.addDays(-1);
    }
    return std::nullopt;
}

} // namespace qgn::server::workdays
