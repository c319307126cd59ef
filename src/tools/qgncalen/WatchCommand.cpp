/*
 * Follows the changes of one calendar type by asking the server again and again, and prints those
 * that match as text or JSON lines. ReadWatchOptions gives the session and type; Watch asks where
 * the feed stands, then loops from that position, passing changes to ChangeLine unless JSON was
 * asked for. The position in last is the only state carried between requests.
 */
#include "tools/qgncalen/WatchCommand.h"

#include "suite/OQuorvaCliente/SDCOMConnection.h"

#include <iostream>

namespace {

using nlohmann::json;

// How long each request waits for a change; well inside the client's read timeout.
constexpr int kWaitSeconds = 25;

QString Text(const json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// Anything but an object, such as a null before or after, shows as "-", so a day that had no
// values reads "- -> F/N".
QString DayValue(const json& values) {
    if (!values.is_object()) {
        return QStringLiteral("-");
    }
    return Text(values.value("tip_dias", json())) + u'/' + Text(values.value("ind_labo", json()));
}

QString TypeValue(const json& values) {
    if (!values.is_object()) {
        return QStringLiteral("-");
    }
    return u'«' + Text(values.value("nom_tipc", json())) + u'»';
}

} // namespace

std::variant<WatchOptions, QString> ReadWatchOptions(const QStringList& arguments) {
    WatchOptions options;
    QStringList rest;
    for (const QString& word : arguments) {
        // The flag is taken out here into WatchOptions, so ReadCalenOptions does not see it among
        // the remaining words.
        if (word == u"--json") {
            options.json = true;
        } else {
            rest << word;
        }
    }
    const auto session = ReadCalenOptions(rest, false, true);
    if (const QString* error = std::get_if<QString>(&session)) {
        return *error;
    }
    options.session = std::get<CalenOptions>(session);
    return options;
}

QString ChangeLine(const json& change) {
    // Any table other than gn_calen is shown as a change of the type itself, with its name as the
    // value.
    const bool day = change.value("table", std::string()) == "gn_calen";
    const json before = change.value("before", json());
    const json after = change.value("after", json());
    const QString what = day ? Text(change.value("fec_cale", json())) : QStringLiteral("tipo");
    const QString from = day ? DayValue(before) : TypeValue(before);
    const QString to = day ? DayValue(after) : TypeValue(after);
    return QStringLiteral("%1  %2  %3  %4  %5  %6 -> %7")
        .arg(change.value("id", 0LL))
        .arg(Text(change.value("at", json())), Text(change.value("user", json())).leftJustified(8),
             Text(change.value("operation", json())).leftJustified(6), what.leftJustified(10), from,
             to);
}

void Watch(SDCOMConnection& connection, const WatchOptions& options, int company) {
    const std::string filter =
        "company=" + std::to_string(company) + "&type=" + std::to_string(options.session.type);
    // Without since, this request serves only to learn the current position; changes in its reply
    // are not printed.
    const json start = connection.Call("GET", "/v1/changes?" + filter, json::object());
    long long last = start.value("last", 0LL);
    // Normalised once, because the comparison below is exact: " ab " typed by the user becomes
    // "AB".
    const std::string initials = options.session.initials.trimmed().toUpper().toStdString();
    // There is no exit and no pause of its own: an exception ends the loop, and the wait parameter
    // is what spaces the requests.
    for (;;) {
        const json page = connection.Call("GET",
                                          "/v1/changes?since=" + std::to_string(last) + "&" +
                                              filter + "&wait=" + std::to_string(kWaitSeconds),
                                          json::object());
        for (const json& change : page.value("changes", json::array())) {
            // The feed narrows by company and code; the initials are the type's third key.
            if (change.value("ini_tipc", std::string()) != initials) {
                continue;
            }
            if (options.json) {
                // std::endl flushes each line, so a program reading through a pipe gets the change
                // at once.
                std::cout << change.dump() << std::endl;
            } else {
                std::cout << ChangeLine(change).toStdString() << std::endl;
            }
        }
        // The position comes from the page, not from the printed changes, so skipped ones also
        // move it on. A page without last keeps the old position.
        last = page.value("last", last);
    }
}
