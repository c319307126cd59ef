#pragma once

#include "suite/OQuorvaCliente/SWorkingDays.h"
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

// A stored text as a table shows it: control characters (C0, DEL and C1) are written as \n, \r,
// \t or \xHH, so that a name cannot break a table's line or send a terminal a command.
QString Printable(QStringView text);

// A count with its noun in the singular for one ("1 fila", "3 filas"), as Spanish says it.
QString Count(long long n, const char* one, const char* many);

nlohmann::json CalenJson(const CalenAnswer& answer);
QString CalenTable(const CalenAnswer& answer);
