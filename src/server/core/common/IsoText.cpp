/*
 * Converts between Qt dates and times and fixed-width ISO text by handling the digits directly.
 * The parsers check length and separators first, read each field through Digits, and leave it to
 * Qt to say whether the numbers name a real date or time. The writers fill a char buffer of the
 * exact size through PutDigits, and the QString ones fall back to Qt's formatting for years
 * outside 0 to 9999.
 */
#include "server/core/common/IsoText.h"

namespace qgn::server::iso {

namespace {

// Reads exactly count ASCII digits, so a sign, a space or another script's digit gives nothing. It
// does no bounds check: callers must have tested the length first. Digits(u"2026-12-24", 5, 2)
// gives 12.
std::optional<int> Digits(QStringView text, qsizetype from, qsizetype count) {
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (c - u'0');
    }
    return value;
}

// Years outside four digits are left to Qt, which writes them its own way.
bool FourDigitYear(const QDate& date) {
    return date.year() >= 0 && date.year() <= 9999;
}

// Writes value as count decimal digits, zeros first. Every write stamps its rows with a time,
// and a formatted print cost more than the rest of the stamp.
char* PutDigits(char* at, int value, int count) {
    // Filled from the right, so 7 in two places gives "07"; digits that do not fit in count are
    // lost. The pointer returned is just past the field, which lets calls be chained.
    for (int i = count - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return at + count;
}

// "yyyy-MM-dd" at `at`, for a year FourDigitYear accepts.
char* PutDate(char* at, const QDate& date) {
    at = PutDigits(at, date.year(), 4);
    *at++ = '-';
    at = PutDigits(at, date.month(), 2);
    *at++ = '-';
    return PutDigits(at, date.day(), 2);
}

} // namespace

std::optional<QDate> ParseDate(QStringView text) {
    // The length is tested first because the index reads, here and in Digits, rely on it.
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-') {
        return std::nullopt;
    }
    const auto year = Digits(text, 0, 4);
    const auto month = Digits(text, 5, 2);
    const auto day = Digits(text, 8, 2);
    if (!year || !month || !day || !QDate::isValid(*year, *month, *day)) {
        return std::nullopt;
    }
    return QDate(*year, *month, *day);
}

std::optional<QTime> ParseTime(QStringView text) {
    if (text.size() != 8 || text[2] != u':' || text[5] != u':') {
        return std::nullopt;
    }
    const auto hour = Digits(text, 0, 2);
    const auto minute = Digits(text, 3, 2);
    const auto second = Digits(text, 6, 2);
    if (!hour || !minute || !second || !QTime::isValid(*hour, *minute, *second)) {
        return std::nullopt;
    }
    return QTime(*hour, *minute, *second);
}

std::optional<QDateTime> ParseDateTime(QStringView text, bool allowSpace) {
    if (text.size() != 19) {
        return std::nullopt;
    }
    const QChar separator = text[10];
    if (separator != u'T' && !(allowSpace && separator == u' ')) {
        return std::nullopt;
    }
    // With 19 characters these cuts stay in range: 10 of date, 1 of separator, 8 of time.
    const auto date = ParseDate(text.first(10));
    const auto time = ParseTime(text.sliced(11));
    if (!date || !time) {
        return std::nullopt;
    }
    QDateTime dateTime(*date, *time);
    // A wall time that a daylight-saving jump skips does not exist here.
    if (!dateTime.isValid()) {
        return std::nullopt;
    }
    return dateTime;
}

QString DateText(const QDate& date) {
    if (!FourDigitYear(date)) {
        return date.toString("yyyy-MM-dd");
    }
    char text[10];
    PutDate(text, date);
    return QString::fromLatin1(text, sizeof text);
}

void AppendDate(std::string& out, int year, int month, int day) {
    char text[10];
    char* at = PutDigits(text, year, 4);
    *at++ = '-';
    at = PutDigits(at, month, 2);
    *at++ = '-';
    PutDigits(at, day, 2);
    out.append(text, sizeof text);
}

QString DateTimeText(const QDateTime& dateTime, char separator) {
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    if (!FourDigitYear(date)) {
        return dateTime.toString(separator == 'T' ? "yyyy-MM-ddTHH:mm:ss" : "yyyy-MM-dd HH:mm:ss");
    }
    // 10 for the date, 1 for the separator and 8 for the time, with no terminating zero, hence the
    // explicit length below.
    char text[19];
    char* at = PutDate(text, date);
    *at++ = separator;
    at = PutDigits(at, time.hour(), 2);
    *at++ = ':';
    at = PutDigits(at, time.minute(), 2);
    *at++ = ':';
    PutDigits(at, time.second(), 2);
    return QString::fromLatin1(text, sizeof text);
}

} // namespace qgn::server::iso
