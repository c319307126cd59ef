#pragma once

#include "toolkit/types/TDateTime.h"
#include <QChar>
#include <QString>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

class SDCOMConnection;

// The calendar type a module asks about: company, initials and code, the key of gn_tipca.
struct SCalendarKey {
    int codEmpr = 0;
    QString iniTipc;
    int codTipc = 0;
};

// What counts as a working day: the working-day flag ind_labo = "S" or the business-day kind
// tip_dias = "H".
enum class SWorkingRule { Laborable, Habil };

// One day as the calendar type classifies it; stored is false when the day has no gn_calen row
// and took its weekday default.
struct SDayInfo {
    qv::TDateTime fecha;
    QChar tipDias;
    QChar indLabo;
    bool stored = false;
    bool working = false;
};

struct SWorkingCount {
    int count = 0;
    int stored = 0;    // of the counted days, those with a gn_calen row
    int defaulted = 0; // and those that took their weekday default
};

// The application server's working-day calls for one calendar type, over a connection of the
// module's (local or http/https), so that a module never writes HTTP code of its own. Dates are
// whole days (any time of day is dropped). A refusal raises SServerError with the server's
// Spanish message (404 for an unknown type, 422 for a span over 100 years, 403 for a company
// the user may not use); an unreadable answer raises qv::Exception.
class SWorkingDays {
public:
    SWorkingDays(SDCOMConnection& connection, SCalendarKey key,
                 SWorkingRule rule = SWorkingRule::Laborable);

    const SCalendarKey& Key() const { return m_key; }
    // The type's name, as the last answer gave it (empty before the first call).
    const QString& NomTipc() const { return m_nomTipc; }

    // Every day from first to last, both included.
    std::vector<SDayInfo> Days(qv::TDateTime first, qv::TDateTime last);
    // Working days from first to last, both ends included, or strictly between them.
    SWorkingCount Count(qv::TDateTime first, qv::TDateTime last, bool inclusive = true);
    // The n-th working day after day (before it for a negative n), day itself not counted; n = 0
    // gives day.
    SDayInfo Add(qv::TDateTime day, int n);
    SDayInfo Next(qv::TDateTime day);
    SDayInfo Prev(qv::TDateTime day);

    // From now on the type's changes are followed through the server's change feed: the days
    // Days answered are kept and answered again, each time after a short look at the feed,
    // until a change of the type is stored; what was kept for the type is then dropped and read
    // again. A program that asks about the same days again and again pays that look instead.
    void Follow();
    bool Following() const { return m_following.has_value(); }
    // Looks at the feed, waiting up to waitSeconds (0..60) for a change of the type, and drops
    // what was kept when one came; true when the type changed. A history pruned past where the
    // follow stood counts as a change.
    bool CatchUp(int waitSeconds = 0);

private:
    nlohmann::json Ask(const std::string& call, nlohmann::json body);
    std::string FeedPath() const;

    SDCOMConnection& m_connection;
    SCalendarKey m_key;
    SWorkingRule m_rule;
    QString m_nomTipc;
    // Where the feed stood at the last look, while following.
    std::optional<long long> m_following;
    std::map<std::pair<double, double>, std::vector<SDayInfo>> m_kept;
};
