#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <compare>
#include <cstdint>
#include <optional>

namespace qv {

// The suite's date-time: whole days since 30 December 1899, the time of day as the fraction.
// Before that day the value is negative and the fraction still counts forward from midnight
// (-1.25 is 29 December 1899 at 06:00), as every client of the suite stores it.
class TDateTime {
public:
    struct DateParts {
        std::uint16_t year = 0;
        std::uint16_t month = 0;
        std::uint16_t day = 0;
    };
    struct TimeParts {
        std::uint16_t hour = 0;
        std::uint16_t minute = 0;
        std::uint16_t second = 0;
        std::uint16_t msec = 0;
    };

    constexpr TDateTime() = default;
    constexpr explicit TDateTime(double value) : m_value(value) {}

    constexpr double Value() const { return m_value; }

    // Encoding fails with EConvertError for a year outside 1..9999 or a day the month lacks.
    static TDateTime EncodeDate(int year, int month, int day);
    static TDateTime EncodeTime(int hour, int minute, int second, int msec = 0);
    static TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                                    int msec = 0);
    static bool IsValidDate(int year, int month, int day);

    DateParts DecodeDate() const;
    TimeParts DecodeTime() const;

    // The day without its time (truncated toward zero, as the suite does) and the time alone.
    TDateTime DatePart() const;
    double TimeFraction() const;

    // 1 is Sunday, 7 is Saturday.
    int DayOfWeek() const;

    // "YYYY-MM-DD" when the value has no time of day, "YYYY-MM-DDTHH:MM:SS" otherwise.
    QString ToIso() const;
    QString ToIsoDate() const;
    QString ToIsoDateTime() const;
    // Accepts exactly "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS"; nothing on anything else.
    static std::optional<TDateTime> FromIso(QStringView text);
    // The same, raising EConvertError with the offending text.
    static TDateTime ParseIso(QStringView text);

    QDate ToQDate() const;
    QDateTime ToQDateTime() const;
    static TDateTime FromQDate(const QDate& date);
    static TDateTime FromQDateTime(const QDateTime& dateTime);

    // The workstation's local date and time, and today at midnight.
    static TDateTime Now();
    static TDateTime Today();

    // Whole days forward or back, keeping the time of day on both sides of day 0: the day
    // moves and the fraction stays, whichever sign the value ends with.
    TDateTime AddDays(std::int64_t days) const;

    friend constexpr auto operator<=>(TDateTime a, TDateTime b) { return a.m_value <=> b.m_value; }
    friend constexpr bool operator==(TDateTime a, TDateTime b) { return a.m_value == b.m_value; }

private:
    // Whole days and milliseconds into the day, rounded to the millisecond.
    void Split(std::int64_t& days, std::int64_t& msecs) const;

    double m_value = 0.0;
};

} // namespace qv
