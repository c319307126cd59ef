/*
 * Asks the server working-day questions about one calendar type and checks the shape of each
 * answer before turning it into structs. The day questions pass through Ask, which adds the
 * calendar key and the rule, while Follow and CatchUp read the change feed directly. Days is the
 * one question with a cache: once Follow has recorded a feed position, each Days call runs CatchUp
 * first and may then answer from the kept ranges. Position and cache belong together, since a kept
 * range is valid just as long as the feed has been read from that position onward.
 */
#include "suite/OQuorvaCliente/SWorkingDays.h"

#include "suite/OQuorvaCliente/SDCOMConnection.h"

#include "toolkit/types/QvException.h"

using nlohmann::json;

namespace {

std::string IsoDay(qv::TDateTime day) {
    return day.DatePart().ToIsoDate().toStdString();
}

[[noreturn]] void Unreadable(const std::string& call) {
    throw qv::Exception(
        QStringLiteral("El servidor de aplicaciones envió una respuesta ilegible a la consulta "
                       "de días laborables %1")
            .arg(QString::fromStdString(call)));
}

QChar Code(const json& day, const char* name, const std::string& call) {
    // The order matters: reading an absent key of a const json is undefined, and front() needs a
    // non-empty string. Just the first character counts, so "H" gives H.
    if (!day.contains(name) || !day[name].is_string() || day[name].get<std::string>().empty()) {
        Unreadable(call);
    }
    return QChar(day[name].get<std::string>().front());
}

SDayInfo ReadDay(const json& day, const std::string& call) {
    if (!day.is_object() || !day.contains("fec_cale") || !day["fec_cale"].is_string() ||
        !day.contains("stored") || !day["stored"].is_boolean() || !day.contains("working") ||
        !day["working"].is_boolean()) {
        Unreadable(call);
    }
    const std::optional<qv::TDateTime> fecha =
        qv::TDateTime::FromIso(QString::fromStdString(day["fec_cale"].get<std::string>()));
    if (!fecha) {
        Unreadable(call);
    }
    // The working flag is the server's verdict and is not worked out again from the two codes.
    return {*fecha, Code(day, "tip_dias", call), Code(day, "ind_labo", call),
            day["stored"].get<bool>(), day["working"].get<bool>()};
}

int ReadInt(const json& reply, const char* name, const std::string& call) {
    if (!reply.contains(name) || !reply[name].is_number_integer()) {
        Unreadable(call);
    }
    return reply[name].get<int>();
}

} // namespace

SWorkingDays::SWorkingDays(SDCOMConnection& connection, SCalendarKey key, SWorkingRule rule)
    : m_connection(connection), m_key(std::move(key)), m_rule(rule) {}

// Takes the body by value because it adds the key and rule to it. The call name serves both as the
// end of the path and as the label in the error message.
json SWorkingDays::Ask(const std::string& call, json body) {
    body["cod_empr"] = m_key.codEmpr;
    body["ini_tipc"] = m_key.iniTipc.toStdString();
    body["cod_tipc"] = m_key.codTipc;
    body["working"] = m_rule == SWorkingRule::Habil ? "tip_dias" : "ind_labo";
    json reply = m_connection.Call("POST", "/v1/workdays/" + call, body);
    if (!reply.is_object() || !reply.contains("calendar") || !reply["calendar"].is_object()) {
        Unreadable(call);
    }
    const json& calendar = reply["calendar"];
    // An answer without a name is still accepted, and the name from an earlier answer stays.
    if (calendar.contains("nom_tipc") && calendar["nom_tipc"].is_string()) {
        m_nomTipc = QString::fromStdString(calendar["nom_tipc"].get<std::string>());
    }
    return reply;
}

std::vector<SDayInfo> SWorkingDays::Days(qv::TDateTime first, qv::TDateTime last) {
    // Keyed by whole days, so the same two days asked at 9:00 and at 17:00 share one entry. A
    // range inside a kept one is a different key and is asked anew.
    const std::pair<double, double> range{first.DatePart().Value(), last.DatePart().Value()};
    if (m_following) {
        // The look at the feed has to come before the search, or a stale range could be answered.
        // It also precedes the request below, so a change stored between the two is still ahead of
        // the recorded position and a later look can drop the entry.
        CatchUp();
        if (const auto kept = m_kept.find(range); kept != m_kept.end()) {
            return kept->second;
        }
    }
    const json reply = Ask("days", {{"from", IsoDay(first)}, {"to", IsoDay(last)}});
    if (!reply.contains("days") || !reply["days"].is_array()) {
        Unreadable("days");
    }
    std::vector<SDayInfo> days;
    days.reserve(reply["days"].size());
    for (const json& day : reply["days"]) {
        days.push_back(ReadDay(day, "days"));
    }
    // Reached after all days were read, so an unreadable answer raises without leaving a partial
    // range in the cache.
    if (m_following) {
        m_kept[range] = days;
    }
    return days;
}

// The path already holds its "?", so CatchUp appends with "&": company 1 and type 2 give
// "/v1/changes?company=1&type=2".
std::string SWorkingDays::FeedPath() const {
    return "/v1/changes?company=" + std::to_string(m_key.codEmpr) +
           "&type=" + std::to_string(m_key.codTipc);
}

// Asks without "since" and takes just the current position. A second call does nothing, which
// keeps the position that the cached ranges depend on.
void SWorkingDays::Follow() {
    if (m_following) {
        return;
    }
    const json reply = m_connection.Call("GET", FeedPath(), json::object());
    if (!reply.is_object() || !reply.contains("last") || !reply["last"].is_number_integer()) {
        Unreadable("changes");
    }
    m_following = reply["last"].get<long long>();
}

bool SWorkingDays::CatchUp(int waitSeconds) {
    if (!m_following) {
        return false;
    }
    json reply;
    try {
        reply = m_connection.Call("GET",
                                  FeedPath() + "&since=" + std::to_string(*m_following) +
                                      "&wait=" + std::to_string(waitSeconds),
                                  json::object());
    } catch (const SServerError& error) {
        // Any other refusal goes to the caller, with the position and the kept ranges as they
        // were.
        if (error.Status() != 410) {
            throw;
        }
        // The place is gone from the history: nothing kept can be trusted, and the follow starts
        // again from where the feed stands.
        m_kept.clear();
        // Follow returns at once while a position is set, so it must be emptied first. If Follow
        // then raises, following stays off and Days asks the server each time.
        m_following.reset();
        Follow();
        return true;
    }
    if (!reply.is_object() || !reply.contains("changes") || !reply["changes"].is_array() ||
        !reply.contains("last") || !reply["last"].is_number_integer()) {
        Unreadable("changes");
    }
    m_following = reply["last"].get<long long>();
    // The feed narrows by company and code; the initials are the type's third key.
    const std::string initials = m_key.iniTipc.trimmed().toStdString();
    bool changed = false;
    for (const json& change : reply["changes"]) {
        changed = changed || change.value("ini_tipc", std::string()) == initials;
    }
    // All ranges go, since the days a change touches are not looked at here.
    if (changed) {
        m_kept.clear();
    }
    return changed;
}

// Goes to the server even while following, as do Add, Next and Prev; the kept ranges serve Days
// alone.
SWorkingCount SWorkingDays::Count(qv::TDateTime first, qv::TDateTime last, bool inclusive) {
    const json reply =
        Ask("count", {{"from", IsoDay(first)}, {"to", IsoDay(last)}, {"inclusive", inclusive}});
    return {ReadInt(reply, "count", "count"), ReadInt(reply, "stored", "count"),
            ReadInt(reply, "defaulted", "count")};
}

SDayInfo SWorkingDays::Add(qv::TDateTime day, int n) {
    const json reply = Ask("add", {{"date", IsoDay(day)}, {"n", n}});
    // A missing day becomes a null, which ReadDay refuses like any other malformed one.
    return ReadDay(reply.value("day", json()), "add");
}

SDayInfo SWorkingDays::Next(qv::TDateTime day) {
    const json reply = Ask("next", {{"date", IsoDay(day)}});
    return ReadDay(reply.value("day", json()), "next");
}

SDayInfo SWorkingDays::Prev(qv::TDateTime day) {
    const json reply = Ask("prev", {{"date", IsoDay(day)}});
    return ReadDay(reply.value("day", json()), "prev");
}
