#pragma once

#include "calendar/HolidayFiles.h"
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <variant>
#include <vector>

// qgncalen holidays: the shipped rules of a country, or of one of its regions, evaluated for
// one year with no database and no login.
struct HolidaysOptions {
    QString country;
    QString region;
    int year = 0;
    bool json = false;
    QString dataDir; // empty: QUORVA_HOLIDAYS_DIR, next to the program, or the installed rules
};

// The words after "holidays", or the message that says what is wrong with them.
std::variant<HolidaysOptions, QString> ReadHolidaysOptions(const QStringList& arguments);

// The JSON array of the days, sorted by date, each with its keys in the documented order.
nlohmann::ordered_json HolidaysJson(const std::vector<qv::calendar::Holiday>& days);

QString HolidaysTable(const qv::calendar::CountryRules& country, const QString& region, int year,
                      const std::vector<qv::calendar::Holiday>& days);

// Prints the days on standard output; the rules' errors are thrown as HolidayDataError.
void RunHolidays(const HolidaysOptions& options, const QString& programDir);
