/*
 * Decides, on plain text and without touching a socket, whether the bytes of a request may go
 * further and what an error reply says. ScanHead finds where a head ends and refuses shapes that
 * could be read in two ways; CheckHead then weighs the counted fields of the parsed head and
 * yields either a refusal or the framing of the body. DecodePath turns the target into a path,
 * which HasControl can test afterwards, since an escape may hide a control byte. The remaining
 * functions shape text for the log and the JSON error replies. Nothing is kept between calls.
 */
#include "server/http/HttpRules.h"

#include "server/core/common/Log.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

namespace qgn::server::http_rules {

namespace {

// The tab passes here because a field value may contain one; HasControl adds it back for paths.
// Bytes from 0x80 up pass too.
bool IsControl(unsigned char c) {
    return (c < 0x20 && c != '\t') || c == 0x7f;
}

// The casts matter: std::tolower is undefined for a negative value, which a byte from 0x80 up
// becomes where char is signed.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

// Starts from the first byte on each call, so the caller passes everything received so far. For
// "GET / HTTP/1.1\r\nHost: a\r\n\r\n" the line feeds fall at 15, 24 and 26; the last lies one past
// its line's start at 25, so the head is Complete with length 27.
HeadScan ScanHead(std::string_view bytes, std::size_t maxBytes, std::size_t maxLines) {
    std::size_t lines = 0;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // Tested byte by byte, so a head of exactly maxBytes still completes, and body bytes
        // already received behind it do not count against the limit.
        if (i >= maxBytes) {
            return {HeadState::TooLarge, 0};
        }
        if (c == '\r') {
            // A carriage return that ends the buffer is not judged yet: its line feed may come
            // with the next read.
            if (i + 1 < bytes.size() && bytes[i + 1] != '\n') {
                return {HeadState::Malformed, 0};
            }
            continue;
        }
        if (c == '\n') {
            if (i == 0 || bytes[i - 1] != '\r') {
                return {HeadState::Malformed, 0};
            }
            if (i - lineStart == 1) {
                // The empty line: the end of the head, or an empty request line.
                if (lines == 0) {
                    return {HeadState::Malformed, 0};
                }
                return {HeadState::Complete, i + 1};
            }
            ++lines;
            // The request line and the fields: the figure counts the fields.
            if (lines > maxLines + 1) {
                return {HeadState::TooLarge, 0};
            }
            lineStart = i + 1;
            continue;
        }
        if (i == lineStart && (c == ' ' || c == '\t')) {
            return {HeadState::Malformed, 0}; // a folded field line or a leading space
        }
        if (IsControl(c)) {
            return {HeadState::Malformed, 0};
        }
    }
    return {HeadState::Incomplete, 0};
}

// The first rule broken decides the status, so the order shows: a GET with a huge body gets 400,
// not 413, and a POST with neither length nor coding gets 411 before its content type is looked
// at. A returned status of 0 means accepted.
Refusal CheckHead(const HeadFacts& facts, std::size_t maxBodyBytes) {
    const bool post = facts.method == "POST" || facts.method == "PUT";
    if (!post && facts.method != "GET" && facts.method != "HEAD" && facts.method != "DELETE") {
        return {405, "método no admitido"};
    }
    if (facts.hostFields != 1 || Trim(facts.host).empty()) {
        return {400, "sin Host o con varios"};
    }
    if (facts.lengthFields > 1) {
        return {400, "varios Content-Length"};
    }
    if (facts.codingFields > 1) {
        return {400, "varios Transfer-Encoding"};
    }
    if (facts.lengthFields == 1 && facts.codingFields == 1) {
        return {400, "Content-Length junto a Transfer-Encoding"};
    }
    Refusal accepted;
    if (facts.codingFields == 1) {
        if (!EqualsNoCase(Trim(facts.coding), "chunked")) {
            return {400, "Transfer-Encoding distinto de chunked"};
        }
        accepted.chunked = true;
    }
    if (facts.lengthFields == 1) {
        const std::string_view length = Trim(facts.length);
        // Nineteen digits always fit in 64 bits; a longer figure is far over any limit anyway.
        if (length.empty() || length.size() > 19 ||
            !std::all_of(length.begin(), length.end(),
                         [](char c) { return c >= '0' && c <= '9'; })) {
            return {400, "Content-Length no válido"};
        }
        accepted.bodyLength = std::stoull(std::string(length));
    }
    // "Content-Length: 0" is no body, so a GET that sends it is accepted.
    const bool hasBody = accepted.chunked || accepted.bodyLength > 0;
    if (!post) {
        if (hasBody) {
            return {400, "cuerpo en una petición sin cuerpo"};
        }
        return accepted;
    }
    if (facts.lengthFields == 0 && facts.codingFields == 0) {
        return {411, "sin longitud"};
    }
    // A chunked body passes with bodyLength 0, as its size is not known at this point.
    if (accepted.bodyLength > maxBodyBytes) {
        return {413, "cuerpo demasiado grande"};
    }
    // Parameters are dropped: "application/json; charset=utf-8" compares as "application/json".
    // Without a semicolon, find gives npos and substr keeps the whole value.
    const std::string_view type = Trim(facts.contentType.substr(0, facts.contentType.find(';')));
    if (!EqualsNoCase(type, "application/json")) {
        return {415, "tipo de contenido no admitido"};
    }
    return accepted;
}

std::optional<std::string> DecodePath(std::string_view target) {
    if (target.empty() || target.front() != '/') {
        return std::nullopt;
    }
    // The query is cut before decoding, so an escaped "%3F" stays in the path as a question mark.
    target = target.substr(0, target.find('?'));
    std::string path;
    path.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        char c = target[i];
        if (c == '%') {
            // Both digits must lie inside the target, so "/a%2" is refused. In "/a%20b" the digits
            // 2 and 0 give 2 * 16 + 0 = 32, a space. Decoding happens once: "%2541" becomes "%41".
            const int high = i + 2 < target.size() ? HexValue(target[i + 1]) : -1;
            const int low = i + 2 < target.size() ? HexValue(target[i + 2]) : -1;
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        path.push_back(c);
    }
    return path;
}

bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        return IsControl(static_cast<unsigned char>(c)) || c == '\t';
    });
}

// Works on bytes, not characters: the escape byte 0x1B becomes \x1B, and a UTF-8 "ñ" becomes
// \xC3\xB1.
std::string EscapeForLog(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c >= 0x7f) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string EscapeForLog(std::string_view text, std::size_t limit) {
    return log::Quoted(std::string(text), limit);
}

bool ExpectsContinue(std::string_view expect) {
    return EqualsNoCase(Trim(expect), "100-continue");
}

// A given text replaces only the message; the code still follows the status, and a status without
// a case gets "internal". The text must be valid UTF-8, since dump() raises on anything else.
std::string ErrorBody(int status, std::string_view given) {
    std::string code = "internal";
    std::string message = "Error interno del servidor.";
    switch (status) {
    case 400:
        code = "bad_request";
        message = "Petición mal formada.";
        break;
    case 404:
        code = "not_found";
        message = "Recurso desconocido.";
        break;
    case 405:
        code = "method_not_allowed";
        message = "Método no admitido.";
        break;
    case 408:
        code = "timeout";
        message = "La petición tardó demasiado en llegar.";
        break;
    case 411:
        code = "length_required";
        message = "La petición debe indicar la longitud de su cuerpo.";
        break;
    case 413:
        code = "too_large";
        message = "La petición es demasiado grande.";
        break;
    case 415:
        code = "unsupported_media_type";
        message = "El cuerpo de la petición debe ser JSON (application/json).";
        break;
    case 431:
        code = "too_large";
        message = "Las cabeceras de la petición son demasiadas o demasiado largas.";
        break;
    case 503:
        code = "unavailable";
        message = "El servidor tiene demasiadas conexiones abiertas; inténtelo en unos segundos.";
        break;
    default:
        break;
    }
    if (!given.empty()) {
        message = std::string(given);
    }
    return nlohmann::json{{"error", {{"code", code}, {"message", message}}}}.dump();
}

} // namespace qgn::server::http_rules
