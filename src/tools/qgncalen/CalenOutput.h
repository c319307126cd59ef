#pragma once

#include "suite/OQuorvaOPR/SWorkingDays.h"
#include <QString>
#include <nlohmann/json.hpp>
#include <vector>

// What qgncalen prints: a readable table, or JSON in the shape of the server's replies.
struct CalenAnswer {
    SCalendarKey key;
    QString nomTipc;
    bool habil = false;
    QString call;
    std::vector<SDayInfo> days;   // days; add/next/prev: the one day found
    SWorkingCount count;          // count
    qv::TDateTime from, to, date; // as asked
    bool inclusive = true;
    int n = 0;
};

nlohmann::json CalenJson(const CalenAnswer& answer);
QString CalenTable(const CalenAnswer& answer);
