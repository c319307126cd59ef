/*
 * Converts between calendar dates, ISO texts, Qt types and a day count held in a double. The whole
 * part counts days from 30 December 1899 and the fraction is the time of day. Below zero the
 * fraction's size still counts forward from midnight, so -1.25 is 29 December 1899 at 06:00.
 * Decoding goes through Split, which rounds to milliseconds, and the ISO and Qt conversions are
 * built on the encode and decode methods.
 */
#include "toolkit/types/TDateTime.h"

#include "toolkit/types/QvException.h"

#include <chrono>
#include <cmath>

namespace qv {

namespace {

constexpr std::int64_t kMsecsPerDay = 86'400'000;
// 30 December 1899 counted from 1 January 1970.
constexpr std::int64_t kEpochOffset = -25'569;

// Day 25569 gives 1 January 1970, and day 0 gives 30 December 1899.
std::chrono::sys_days ToSysDays(std::int64_t suiteDays) {
    return std::chrono::sys_days{std::chrono::days{suiteDays + kEpochOffset}};
}

QString Pad(int value, int width) {
    return QStringLiteral("%1").arg(value, width, 10, QChar('0'));
}

// The caller must have checked that the range lies inside the text. Only the digits 0 to 9 count,
// so signs and blanks fail; after a failure, out may hold a partial number.
bool ReadDigits(QStringView text, qsizetype from, qsizetype count, int& out) {
    out = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const QChar c = text[i];
        if (c < QChar('0') || c > QChar('9')) {
            return false;
        }
        out = out * 10 + (c.unicode() - '0');
    }
    return true;
}

} // namespace

bool TDateTime::IsValidDate(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) {
        return false;
    }
    const std::chrono::year_month_day ymd{std::chrono::year{year},
                                          std::chrono::month{static_cast<unsigned>(month)},
                                          std::chrono::day{static_cast<unsigned>(day)}};
    // ok() knows the length of each month, so 29 February passes for 2024 and fails for 2023.
    return ymd.ok();
}

TDateTime TDateTime::EncodeDate(int year, int month, int day) {
    if (!IsValidDate(year, month, day)) {
        throw EConvertError(QStringLiteral("Fecha no válida: año %1, mes %2, día %3")
                                .arg(year)
                                .arg(month)
                                .arg(day));
    }
    const std::chrono::year_month_day ymd{std::chrono::year{year},
                                          std::chrono::month{static_cast<unsigned>(month)},
                                          std::chrono::day{static_cast<unsigned>(day)}};
    // The offset is negative, so subtracting it adds: 1 January 1970 is 0 + 25569.
    const auto days = std::chrono::sys_days{ymd}.time_since_epoch().count() - kEpochOffset;
    return TDateTime(static_cast<double>(days));
}

TDateTime TDateTime::EncodeTime(int hour, int minute, int second, int msec) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        msec < 0 || msec > 999) {
        throw EConvertError(QStringLiteral("Hora no válida: %1:%2:%3.%4")
                                .arg(hour)
                                .arg(minute)
                                .arg(second)
                                .arg(msec));
    }
    // The time becomes a fraction of a day: 06:00 is 21,600,000 ms, which gives 0.25.
    const std::int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + msec;
    return TDateTime(static_cast<double>(ms) / kMsecsPerDay);
}

TDateTime TDateTime::EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                                    int msec) {
    // Each part is checked by its own encoder, so a bad date is reported before a bad time.
    const double date = EncodeDate(year, month, day).Value();
    const double time = EncodeTime(hour, minute, second, msec).Value();
    // Before the epoch the fraction still counts forward from midnight, so it is subtracted.
    return TDateTime(date < 0 ? date - time : date + time);
}

// Truncating toward zero keeps the day right on both sides of the epoch: -1.25 splits into day -1
// and 21,600,000 ms.
void TDateTime::Split(std::int64_t& days, std::int64_t& msecs) const {
    const double whole = std::trunc(m_value);
    days = static_cast<std::int64_t>(whole);
    msecs = std::llround(std::fabs(m_value - whole) * kMsecsPerDay);
    // Rounding can reach a full day, which is no valid time. 2.999999999999 rounds to 86,400,000
    // ms and becomes day 3 at 0 ms.
    if (msecs >= kMsecsPerDay) {
        msecs -= kMsecsPerDay;
        days += m_value < 0 ? -1 : 1;
    }
}

TDateTime::DateParts TDateTime::DecodeDate() const {
    std::int64_t days = 0;
    std::int64_t msecs = 0;
    // The day is taken after Split has rounded, so the date agrees with what DecodeTime gives for
    // the same value.
    Split(days, msecs);
    const std::chrono::year_month_day ymd{ToSysDays(days)};
    return {static_cast<std::uint16_t>(static_cast<int>(ymd.year())),
            static_cast<std::uint16_t>(static_cast<unsigned>(ymd.month())),
            static_cast<std::uint16_t>(static_cast<unsigned>(ymd.day()))};
}

TDateTime::TimeParts TDateTime::DecodeTime() const {
    std::int64_t days = 0;
    std::int64_t msecs = 0;
    Split(days, msecs);
    TimeParts t;
    // Units are peeled off from the smallest up: 45,296,789 ms leaves 789 ms, then 56 seconds,
    // then 34 minutes, then 12 hours.
    t.msec = static_cast<std::uint16_t>(msecs % 1000);
    msecs /= 1000;
    t.second = static_cast<std::uint16_t>(msecs % 60);
    msecs /= 60;
    t.minute = static_cast<std::uint16_t>(msecs % 60);
    t.hour = static_cast<std::uint16_t>(msecs / 60);
    return t;
}

// The fraction is set aside because its sign depends on the resulting day. -1.25 plus 3 days gives
// 2.25, still 06:00; plain addition would give 1.75, which is 18:00 on another day.
TDateTime TDateTime::AddDays(std::int64_t days) const {
    const double whole = std::trunc(m_value);
    const double fraction = std::fabs(m_value - whole);
    const double day = whole + static_cast<double>(days);
    return TDateTime(day < 0 ? day - fraction : day + fraction);
}

TDateTime TDateTime::DatePart() const {
    // Truncation, not floor: -1.25 belongs to day -1, and floor would move it to day -2.
    return TDateTime(std::trunc(m_value));
}

double TDateTime::TimeFraction() const {
    // Taken from the raw value, without the millisecond rounding of Split.
    return std::fabs(m_value - std::trunc(m_value));
}

int TDateTime::DayOfWeek() const {
    std::int64_t days = 0;
    std::int64_t msecs = 0;
    Split(days, msecs);
    const std::chrono::weekday wd{ToSysDays(days)};
    // The library counts Sunday as 0, so the result runs from 1 for Sunday to 7 for Saturday, the
    // numbers DefaultDayClass switches on.
    return static_cast<int>(wd.c_encoding()) + 1;
}

QString TDateTime::ToIsoDate() const {
    const DateParts d = DecodeDate();
    return Pad(d.year, 4) + '-' + Pad(d.month, 2) + '-' + Pad(d.day, 2);
}

QString TDateTime::ToIsoDateTime() const {
    const TimeParts t = DecodeTime();
    return ToIsoDate() + 'T' + Pad(t.hour, 2) + ':' + Pad(t.minute, 2) + ':' + Pad(t.second, 2);
}

QString TDateTime::ToIso() const {
    const TimeParts t = DecodeTime();
    // Milliseconds are ignored, as the text cannot show them: half a second past midnight still
    // gives the date alone.
    if (t.hour == 0 && t.minute == 0 && t.second == 0) {
        return ToIsoDate();
    }
    return ToIsoDateTime();
}

std::optional<TDateTime> TDateTime::FromIso(QStringView text) {
    // Only the two exact lengths go on, which makes the fixed positions read below valid.
    if (text.size() != 10 && text.size() != 19) {
        return std::nullopt;
    }
    int year = 0, month = 0, day = 0;
    // The date check comes last because it needs all three numbers. It also keeps the encoders
    // from throwing on a date such as "2024-02-30", which returns nullopt instead.
    if (!ReadDigits(text, 0, 4, year) || text[4] != '-' || !ReadDigits(text, 5, 2, month) ||
        text[7] != '-' || !ReadDigits(text, 8, 2, day) || !IsValidDate(year, month, day)) {
        return std::nullopt;
    }
    if (text.size() == 10) {
        return EncodeDate(year, month, day);
    }
    int hour = 0, minute = 0, second = 0;
    // Upper limits are enough, since ReadDigits cannot produce a negative number.
    if (text[10] != 'T' || !ReadDigits(text, 11, 2, hour) || text[13] != ':' ||
        !ReadDigits(text, 14, 2, minute) || text[16] != ':' || !ReadDigits(text, 17, 2, second) ||
        hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    return EncodeDateTime(year, month, day, hour, minute, second);
}

// For callers that treat a bad text as an error; FromIso reports the same case as nullopt.
TDateTime TDateTime::ParseIso(QStringView text) {
    if (auto value = FromIso(text)) {
        return *value;
    }
    throw EConvertError(
        QStringLiteral("'%1' no es una fecha válida (se espera AAAA-MM-DD o AAAA-MM-DDTHH:MM:SS)")
            .arg(text.toString()));
}

QDate TDateTime::ToQDate() const {
    const DateParts d = DecodeDate();
    return QDate(d.year, d.month, d.day);
}

QDateTime TDateTime::ToQDateTime() const {
    const TimeParts t = DecodeTime();
    return QDateTime(ToQDate(), QTime(t.hour, t.minute, t.second, t.msec));
}

TDateTime TDateTime::FromQDate(const QDate& date) {
    if (!date.isValid()) {
        throw EConvertError(QStringLiteral("Fecha no válida"));
    }
    // A QDate can be valid outside the years 1 to 9999; EncodeDate then raises EConvertError.
    return EncodeDate(date.year(), date.month(), date.day());
}

TDateTime TDateTime::FromQDateTime(const QDateTime& dateTime) {
    if (!dateTime.isValid()) {
        throw EConvertError(QStringLiteral("Fecha y hora no válidas"));
    }
    // Takes the date and clock time as dateTime shows them, with no time zone conversion.
    const QDate d = dateTime.date();
    const QTime t = dateTime.time();
    return EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

TDateTime TDateTime::Now() {
    // The local clock time of the machine, down to the millisecond.
    return FromQDateTime(QDateTime::currentDateTime());
}

TDateTime TDateTime::Today() {
    return FromQDate(QDate::currentDate());
}

} // namespace qv
