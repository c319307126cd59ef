#pragma once

#include <string>

// The server's log is its standard error, one line per event, each opened by the local time
// with its offset from UTC, so that lines of servers in other zones or of a night that crossed
// a clock change still sort and compare.
namespace qgn::server::log {

// "2026-12-24T10:59:57+0100", formatted once per second and thread.
const std::string& Stamp();

// Writes "STAMP qgncalen-server: TEXT" as one write, whole even with other threads logging.
void Line(const std::string& text);

} // namespace qgn::server::log
