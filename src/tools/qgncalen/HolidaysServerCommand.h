#pragma once

#include "tools/qgncalen/CalenOptions.h"

#include "suite/OQuorvaCliente/SHolidays.h"
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>

// qgncalen holidays --type N: the preview of a calendar type's holidays against a server (or in
// process), and with --apply the write the "Festivos..." dialog makes, for the yearly
// roll-forward an operator runs unattended.
struct HolidaysServerOptions {
    CalenOptions session; // the session and the calendar type, as for the other calls
    int year = 0;
    int years = 1;
    std::optional<SHolidaySettings> settings; // --country: in place of the type's settings
    bool apply = false;
    bool fillYear = false;
    bool json = false;
};

// The words after "holidays" when they hold --type, or the message that says what is wrong.
std::variant<HolidaysServerOptions, QString>
ReadHolidaysServerOptions(const QStringList& arguments);

// The preview as a table: date, weekday, proposed and stored kind, status and names.
QString PreviewTable(const nlohmann::json& preview);

// What an apply wrote, in one line.
QString ApplySummary(const nlohmann::json& applied, int accepted, int left);
