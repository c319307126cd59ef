#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The front's rules for what it reads and writes, kept apart from the sockets so that each can
// be tried on plain text.
namespace qgn::server::http_rules {

enum class HeadState { Incomplete, Complete, Malformed, TooLarge };

struct HeadScan {
    HeadState state = HeadState::Incomplete;
    std::size_t length = 0; // the head's bytes, the empty line included, once Complete
};

// Looks at the bytes received so far for one request head. The parser behind it would take
// folded lines, bare line feeds and control bytes in values; each of those lets a proxy and this
// server read two different requests out of the same bytes, so they are refused here before it
// sees them.
HeadScan ScanHead(std::string_view bytes, std::size_t maxBytes, std::size_t maxLines);

// What the front knows of a parsed head, as far as framing goes.
struct HeadFacts {
    std::string_view method;
    std::size_t hostFields = 0;
    std::string_view host;
    std::size_t lengthFields = 0;
    std::string_view length; // as sent
    std::size_t codingFields = 0;
    std::string_view coding; // Transfer-Encoding as sent
    std::string_view contentType;
};

struct Refusal {
    int status = 0;     // 0: the head may go on
    std::string reason; // for the log
    // The length of the body to read, once the head is accepted (0 with none or chunked).
    std::size_t bodyLength = 0;
    bool chunked = false;
};

Refusal CheckHead(const HeadFacts& facts, std::size_t maxBodyBytes);

// The path of an origin-form target, its query dropped and its escapes decoded; nothing when the
// target is not a path or an escape is broken.
std::optional<std::string> DecodePath(std::string_view target);

// A control byte in a decoded path has no use in a route and would reach every log downstream.
bool HasControl(std::string_view text);

// Every byte outside printable ASCII as \xHH, and the backslash doubled, so a line of the log is
// always one line and never drives a terminal.
std::string EscapeForLog(std::string_view text);
// The same for at most `limit` bytes of the text; a longer one is cut there and its whole size
// is added ("...(65536 bytes)"), so that what a client sends grows the log by a bounded line.
std::string EscapeForLog(std::string_view text, std::size_t limit);

// Whether an Expect field asks for "100 Continue" before the body is sent.
bool ExpectsContinue(std::string_view expect);

// The JSON error body of a status the front answers itself, with its own message or the
// status's usual one.
std::string ErrorBody(int status, std::string_view message = {});

// The 503 of a long reply while the replies waiting to be sent are over their budget.
inline constexpr std::string_view kRepliesBusy =
    "El servidor tiene demasiadas respuestas largas por enviar; inténtelo en unos segundos.";

} // namespace qgn::server::http_rules
