/*
 * Carries the holiday calls to the server and checks the replies just enough to be used. Each
 * method builds a body and passes it to Ask, which chooses how to send it and insists on an object
 * in return; the method then checks the member it needs. Rows and rules stay as json throughout,
 * so the rows of a Preview can go to Apply directly or through DefaultAccepted. No state is kept
 * here besides the reference to the connection.
 */
#include "suite/OQuorvaCliente/SHolidays.h"

#include "suite/OQuorvaCliente/SDCOMConnection.h"

#include "toolkit/types/QvException.h"

using nlohmann::json;

namespace {

json KeyJson(const SCalendarKey& key) {
    return {{"cod_empr", key.codEmpr},
            {"ini_tipc", key.iniTipc.toStdString()},
            {"cod_tipc", key.codTipc}};
}

// Without settings the body gets none of the three members, and their absence is what makes the
// server use the stored ones. Sending empty values instead would not mean the same.
void AddSettings(json& body, const std::optional<SHolidaySettings>& settings) {
    if (!settings) {
        return;
    }
    body["country"] = settings->country.toStdString();
    body["region"] = settings->region.toStdString();
    body["local_rules"] = settings->localRules;
}

[[noreturn]] void Unreadable(const std::string& call) {
    throw qv::Exception(QStringLiteral("El servidor de aplicaciones envió una respuesta ilegible "
                                       "a la llamada de festivos %1")
                            .arg(QString::fromStdString(call)));
}

} // namespace

// Keeps a reference, so the connection must outlive this object.
SHolidays::SHolidays(SDCOMConnection& connection) : m_connection(connection) {}

json SHolidays::Ask(const std::string& call, const json& body) {
    // The calls that store something go as writes, which may be sent again safely.
    const bool writes = call == "settings-save" || call == "local-rule-save" ||
                        call == "local-rule-delete" || call == "apply";
    const std::string path = "/v1/holidays/" + call;
    // A new call that stores something must be added to the list above, or it will go out as an
    // ordinary Call.
    json reply = writes ? m_connection.Write(path, body) : m_connection.Call("POST", path, body);
    // Callers go on to use contains and operator[] with names, which need an object; an array or
    // null stops here.
    if (!reply.is_object()) {
        Unreadable(call);
    }
    return reply;
}

json SHolidays::Countries() {
    // An explicit empty object, since a default json would be sent as null.
    const json reply = Ask("countries", json::object());
    if (!reply.contains("countries") || !reply["countries"].is_array()) {
        Unreadable("countries");
    }
    return reply["countries"];
}

// Keeps three cases apart: no settings member is an unreadable reply, null means that the type has
// no settings yet, and an object is read.
std::optional<SHolidaySettings> SHolidays::Settings(const SCalendarKey& key) {
    const json reply = Ask("settings", KeyJson(key));
    if (!reply.contains("settings")) {
        Unreadable("settings");
    }
    const json& settings = reply["settings"];
    if (settings.is_null()) {
        return std::nullopt;
    }
    // The null default makes one test cover both a missing country and one that is not text.
    // Region and local_rules may be absent and then mean national rules only and no local rules.
    if (!settings.is_object() || !settings.value("country", json()).is_string()) {
        Unreadable("settings");
    }
    return SHolidaySettings{QString::fromStdString(settings["country"].get<std::string>()),
                            QString::fromStdString(settings.value("region", std::string())),
                            settings.value("local_rules", false)};
}

void SHolidays::SaveSettings(const SCalendarKey& key, const SHolidaySettings& settings) {
    json body = KeyJson(key);
    AddSettings(body, settings);
    // The reply is not needed; a refusal leaves as an exception.
    Ask("settings-save", body);
}

json SHolidays::LocalRules(int codEmpr) {
    const json reply = Ask("local-rules", {{"cod_empr", codEmpr}});
    if (!reply.contains("rules") || !reply["rules"].is_array()) {
        Unreadable("local-rules");
    }
    return reply["rules"];
}

void SHolidays::SaveLocalRule(int codEmpr, const json& rule) {
    Ask("local-rule-save", {{"cod_empr", codEmpr}, {"rule", rule}});
}

void SHolidays::DeleteLocalRule(int codEmpr, const QString& id) {
    Ask("local-rule-delete", {{"cod_empr", codEmpr}, {"id", id.toStdString()}});
}

json SHolidays::Preview(const SCalendarKey& key, int year, int years,
                        const std::optional<SHolidaySettings>& settings) {
    json body = KeyJson(key);
    body["year"] = year;
    body["years"] = years;
    AddSettings(body, settings);
    // The whole reply is returned, not only its rows, because DefaultAccepted expects the object
    // around them. With year 2025 and years 3 the request covers 2025 to 2027.
    json reply = Ask("preview", body);
    if (!reply.contains("rows") || !reply["rows"].is_array()) {
        Unreadable("preview");
    }
    return reply;
}

// The range and settings are sent again with the rows, so they should match those of the preview
// the rows came from. The reply is checked only for being an object.
json SHolidays::Apply(const SCalendarKey& key, int year, int years, const json& rows, bool fillYear,
                      const std::optional<SHolidaySettings>& settings) {
    json body = KeyJson(key);
    body["year"] = year;
    body["years"] = years;
    body["rows"] = rows;
    body["fill_year"] = fillYear;
    AddSettings(body, settings);
    return Ask("apply", body);
}

// Works on the preview alone, without asking the server. A preview without rows gives an empty
// array.
json SHolidays::DefaultAccepted(const json& preview) {
    json rows = json::array();
    for (const json& row : preview.value("rows", json::array())) {
        const std::string status = row.value("status", std::string());
        // A row without a status passes as accepted. Of three rows marked "nuevo", "manual" and
        // "sujeto a decreto", only the first is kept.
        if (status != "manual" && status != "sujeto a decreto") {
            rows.push_back(row);
        }
    }
    return rows;
}
