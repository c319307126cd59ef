#pragma once

#include "tools/qgncalen/CalenOptions.h"

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <variant>

// qgncalen watch --type N [--json]: the changes of a calendar type as they are stored, one line
// each, until Ctrl-C or until the server can no longer be reached.
struct WatchOptions {
    CalenOptions session; // the session and the calendar type
    bool json = false;
};

// The words after "watch", or the message that says what is wrong.
std::variant<WatchOptions, QString> ReadWatchOptions(const QStringList& arguments);

// One change as a line of text (without its line end).
QString ChangeLine(const nlohmann::json& change);

class SDCOMConnection;

// Follows the feed and prints; returns when the server answers an error or cannot be reached,
// raising its qv::Exception.
void Watch(SDCOMConnection& connection, const WatchOptions& options, int company);
