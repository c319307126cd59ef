#pragma once

#include <cstddef>
#include <ostream>
#include <string>

// The server's log is its standard error, one line per event, each opened by the local time
// with its offset from UTC, so that lines of servers in other zones or of a night that crossed
// a clock change still sort and compare. Lines are written by a thread of their own from a
// bounded queue: a destination that stops reading never holds the server, and lines that find
// the queue full are dropped and counted in a line of their own.
namespace qgn::server::log {

// "2026-12-24T10:59:57+0100", formatted once per second and thread.
const std::string& Stamp();

// Queues "STAMP qgncalen-server: TEXT" as one line, whole even with other threads logging; a
// line break inside TEXT is written as \n (\r as \r), and a closing one is dropped.
void Line(const std::string& text);

// What a client sent (a method, a path), for a line of the log: at most `limit` bytes of it,
// every byte outside printable ASCII as \xHH and the backslash doubled, and for a longer text
// its whole size ("...(65536 bytes)").
std::string Quoted(const std::string& text, std::size_t limit);

// A stream onto the same queue, for the HTTP front's access log: what is written between two
// flushes is queued as one piece. For one writer at a time.
std::ostream& Stream();

// Waits until what was queued has been written, at most limitMs; false when it had not.
bool Flush(int limitMs);

} // namespace qgn::server::log
