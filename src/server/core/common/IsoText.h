#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTime>
#include <optional>
#include <string>

namespace qgn::server::iso {

// Dates cross the server as fixed-width ISO text on every request; reading the digits by hand
// costs a fraction of a format-driven parse, and accepts exactly what that parse accepted.

// "YYYY-MM-DD", a real calendar date.
std::optional<QDate> ParseDate(QStringView text);
// "HH:MM:SS", a real time of day.
std::optional<QTime> ParseTime(QStringView text);
// "YYYY-MM-DD" + separator + "HH:MM:SS", the separator being 'T' or, when allowSpace, ' '.
std::optional<QDateTime> ParseDateTime(QStringView text, bool allowSpace);

QString DateText(const QDate& date);
// Appends "YYYY-MM-DD" to out, for a year of four digits (0 to 9999) and a real date; what the
// bulk writes build their lists of days with.
void AppendDate(std::string& out, int year, int month, int day);
// With 'T' or ' ' between the date and the time.
QString DateTimeText(const QDateTime& dateTime, char separator);

} // namespace qgn::server::iso
