#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Text helpers the CSV and iCalendar halves of the file unit share.
namespace qv::calendar::files::text {

std::string IsoDate(std::chrono::year_month_day date);
// YYYY-MM-DD or DD/MM/YYYY (the way spreadsheets set to Spanish write a date).
std::optional<std::chrono::year_month_day> ParseDate(std::string_view text);
std::string_view Trim(std::string_view text);
bool IsUtf8(std::string_view text);
// Spreadsheets on Windows save in Windows-1252, older ones in Latin-1: text that is not UTF-8 is
// read as Windows-1252, which is Latin-1 but for 0x80..0x9F, where Latin-1 holds only control
// characters and Windows-1252 "€", "—" and the curly quotes.
std::string ToUtf8(std::string_view text);
std::string_view SkipBom(std::string_view text);

} // namespace qv::calendar::files::text
