#pragma once

#include "server/core/resources/WorkingDays.h"
#include "server/core/storage/Database.h"

#include <QChar>
#include <QDate>
#include <QString>
#include <optional>
#include <vector>

// The reads behind the working-day calls: a calendar type, the effective days of a span, and the
// walk of add/next/prev over the stored days in chunks.
namespace qgn::server::workdays {

struct CalendarKey {
    int company = 0;
    QString initials;
    int type = 0;
};

// Which days count as working: the working-day flag ind_labo = "S" (the default) or the
// business-day kind tip_dias = "H".
enum class Rule { Laborable, Habil };

struct DayInfo {
    QDate date;
    QChar tipDias;
    QChar indLabo;
    bool stored = false; // false: the weekday default, no gn_calen row
};

bool IsWorking(const DayInfo& day, Rule rule);

// The first and last day a call may reach (the suite's dates run from year 1 to 9999).
QDate FirstDay();
QDate LastDay();

class DayStore {
public:
    DayStore(Database& db, CalendarKey key, Stats& stats);

    const CalendarKey& Key() const { return m_key; }

    // The type's name, or nothing when the company has no such calendar type.
    std::optional<QString> TypeName();

    // Every day from first to last, both included and in order, each its stored row or its
    // default: one range query, however long the span.
    std::vector<DayInfo> Span(const QDate& first, const QDate& last);

    // The |n|-th working day after (n > 0) or before (n < 0) start, start not counted, looked
    // for no further than kMaxSpanDays away; nothing when there is none so near. n is not 0.
    std::optional<DayInfo> Walk(const QDate& start, int n, Rule rule);

private:
    Database& m_db;
    CalendarKey m_key;
    Stats& m_stats;
    bool m_season;
};

} // namespace qgn::server::workdays
