/*
 * Converts between the bytes of a file and the dates and UTF-8 text the readers work with. Dates
 * are parsed by cutting fixed positions out of the text, reading each piece as a whole number and
 * checking the result against the calendar. Text that passes the UTF-8 check is copied unchanged,
 * and the rest is converted byte by byte. Trimming and skipping the byte order mark return views
 * into the caller's text, which must outlive them.
 */
#include "calendar/CalendarFilesText.h"

#include <charconv>
#include <cstdio>

namespace qv::calendar::files::text {

namespace {

// Succeeds only if the whole piece is a number, so "1 " and "1a" give nothing. A minus sign does
// parse; Make's ranges turn such values away.
std::optional<int> Number(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::chrono::year_month_day> Make(std::optional<int> y, std::optional<int> m,
                                                std::optional<int> d) {
    // The ranges are checked before the casts to unsigned, which would turn a negative number into
    // a huge one.
    if (!y || !m || !d || *y < 1 || *y > 9999 || *m < 1 || *m > 12 || *d < 1 || *d > 31) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(*y),
                                           std::chrono::month(static_cast<unsigned>(*m)),
                                           std::chrono::day(static_cast<unsigned>(*d))};
    // Catches days the month does not have: 2025-02-29 is refused, 2024-02-29 passes.
    if (!date.ok()) {
        return std::nullopt;
    }
    return date;
}

// What Windows-1252 puts at 0x80..0x9F, where Latin-1 has control characters that no
// spreadsheet writes: "€", "—", the curly quotes. The five bytes it leaves undefined stay the
// control characters of Latin-1.
constexpr char32_t kWindows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

std::string IsoDate(std::chrono::year_month_day date) {
    const int year = static_cast<int>(date.year());
    const auto month = static_cast<unsigned>(date.month());
    const auto day = static_cast<unsigned>(date.day());
    if (year < 0 || year > 9999 || month > 99 || day > 99) {
        // Wide enough for the longest result, such as "-32767-255-255" with its terminator.
        char buffer[24];
        std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", year, month, day);
        return buffer;
    }
    // Written digit by digit: a file of many days formats one date per day, and a formatted
    // print costs more than the rest of the day's row.
    const auto digit = [](unsigned value) { return static_cast<char>('0' + value % 10); };
    const auto y = static_cast<unsigned>(year);
    // digit keeps only the last decimal place, so 2025 gives 2025/1000 = 2, then 20, 202 and 2025
    // reduced to 0, 2 and 5.
    return {digit(y / 1000),   digit(y / 100), digit(y / 10), digit(y),        '-',
            digit(month / 10), digit(month),   '-',           digit(day / 10), digit(day)};
}

std::optional<std::chrono::year_month_day> ParseDate(std::string_view text) {
    text = Trim(text);
    // The length and the separators choose the form. "05/01/2025" is read day first, as 5 January,
    // and "5/1/2025" is refused for its length.
    if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
        return Make(Number(text.substr(0, 4)), Number(text.substr(5, 2)),
                    Number(text.substr(8, 2)));
    }
    if (text.size() == 10 && text[2] == '/' && text[5] == '/') {
        return Make(Number(text.substr(6, 4)), Number(text.substr(3, 2)),
                    Number(text.substr(0, 2)));
    }
    return std::nullopt;
}

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool IsUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t follow = 0;
        if (c < 0x80) {
            // C0 and C1 are left out because they could only begin overlong forms.
            follow = 0;
        } else if (c >= 0xC2 && c <= 0xDF) {
            follow = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            follow = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            follow = 3;
        } else {
            return false;
        }
        // Refuses a sequence cut off by the end of the text, and keeps the reads of text[i + 1]
        // and beyond within bounds.
        if (follow > 0 && i + follow >= text.size()) {
            return false;
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8 either.
        const auto second = follow > 0 ? static_cast<unsigned char>(text[i + 1]) : 0x80;
        // In order: E0 must reach U+0800, ED must stop before U+D800, F0 must reach U+10000 and F4
        // must not pass U+10FFFF.
        if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second >= 0xA0) ||
            (c == 0xF0 && second < 0x90) || (c == 0xF4 && second >= 0x90)) {
            return false;
        }
        for (std::size_t k = 1; k <= follow; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += static_cast<std::size_t>(follow) + 1;
    }
    return true;
}

std::string ToUtf8(std::string_view text) {
    // Plain ASCII takes this way too. Converting text that is already UTF-8 would encode its
    // accents twice.
    if (IsUtf8(text)) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out.push_back(ch);
            continue;
        }
        // Byte 0x80 becomes U+20AC and is written as E2 82 AC; byte 0xF1 stays U+00F1 and is
        // written as C3 B1. No value here passes U+FFFF, so three bytes are the most needed.
        const char32_t code = c >= 0x80 && c <= 0x9F ? kWindows1252[c - 0x80] : char32_t(c);
        if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        }
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
    return out;
}

std::string_view SkipBom(std::string_view text) {
    // substr shortens itself to what is there, so a text under three bytes just compares unequal.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    return text;
}

} // namespace qv::calendar::files::text
