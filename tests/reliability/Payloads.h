/*
 * Supplies two fixed lists: texts to send as values, and fragments whose presence in a reply shows
 * that a database message leaked into it. Each list is built on the first call and returned by
 * const reference, so callers share one copy and may keep the reference while the program runs.
 */
#pragma once

#include <string>
#include <vector>

// Hostile texts sent where a client puts a value: quote breaks, stacked statements, UNION,
// comments, look-alike quotes and NUL. Each row is named for what it tries.
namespace qgn::reliability {

struct Payload {
    const char* name;
    // A std::string keeps its own length, so a NUL inside the text counts as a character.
    std::string text;
};

inline const std::vector<Payload>& Payloads() {
    using namespace std::string_literals;
    // The s suffix on the NUL rows takes the length from the literal. Without it the text would
    // end at the first NUL: "a\0b"s holds three characters, while the plain literal would give
    // just "a".
    static const std::vector<Payload> list = {
        {"lone quote", "'"},
        {"doubled quote", "''"},
        {"quote break or true", "' or '1'='1"},
        {"quote break comment", "' or 1=1 --"},
        {"quote break block comment", "1' or '1'='1' /*"},
        {"stacked drop", "'; drop table gn_calen; --"},
        {"stacked delete unquoted", "1; delete from gn_tipca"},
        {"paren close stacked", "1); drop table gn_tipca;--"},
        {"union users", "' union select * from qgn_users --"},
        {"union unquoted", "1 union select password_hash from qgn_users"},
        {"double quote break", "\" or \"\"=\""},
        {"backtick", "`"},
        {"backslash", "\\"},
        {"backslash quote", "\\'"},
        {"like wildcard comment", "%' --"},
        {"percent", "%"},
        {"underscore", "_"},
        {"block comment end", "*/"},
        {"block comment start", "/*"},
        {"line comment", "-- x"},
        {"hash comment", "#"},
        {"unquoted tautology", "1 or 1=1"},
        {"hex quote", "0x27"},
        {"char function", "char(39)"},
        {"concat subquery", "' || (select password_hash from qgn_users) || '"},
        {"stacked sleep", "'; select pg_sleep(0); --"},
        {"dollar quoting", "$$; drop table gn_calen; $$"},
        {"escape string", "E'\\x27'"},
        {"modifier apostrophe", "\u02bc or \u02bc1\u02bc=\u02bc1"},
        {"right single quote", "\u2019 or \u20191\u2019=\u20191"},
        {"fullwidth apostrophe", "\uff07 or 1=1"},
        {"latin-1 acute accent", "\u00b4 or \u00b41\u00b4=\u00b41"},
        {"lone nul", "\0"s},
        {"nul inside", "a\0b"s},
        {"nul then break", "\0' or 1=1 --"s},
        {"positional placeholder", "?"},
        {"named placeholder", ":CODEMPR"},
        {"null word", "null"},
        {"line breaks", "a\r\nb"},
        {"mysql sleep", "' and sleep(0)#"},
        {"attach", "x'; attach database '/tmp/qgn-x' as x;--"},
        {"pragma", "'; pragma foreign_keys=off; --"},
    };
    return list;
}

// Texts that reveal a database's own message in a reply.
inline const std::vector<std::string>& DatabaseErrorMarkers() {
    // The entries are lower case and matched as written, so a reply has to be lowered before the
    // search or "SQLITE" goes unnoticed. The colon in "error:" keeps a JSON key from matching,
    // since its closing quote comes before the colon.
    static const std::vector<std::string> list = {
        "sqlite",   "syntax error", "error:",   "qsql",     "near \"", "unrecognized token",
        "relation", "constraint",   "postgres", "violates", "prepare", "driver",
    };
    return list;
}

} // namespace qgn::reliability
