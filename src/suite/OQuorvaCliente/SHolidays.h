#pragma once

#include "suite/OQuorvaCliente/SWorkingDays.h"

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

class SDCOMConnection;

// The holiday settings of a calendar type, as the server keeps them.
struct SHolidaySettings {
    QString country;
    QString region; // empty: the national rules only
    bool localRules = false;
};

// The application server's holiday calls (POST /v1/holidays/...) over a connection of the
// module's, for the "Festivos..." dialog and the qgncalen command. Rows and rules travel as the
// protocol writes them (docs/protocol.md), since both callers show or send them back as they
// are. A refusal raises SServerError with the server's Spanish message.
class SHolidays {
public:
    explicit SHolidays(SDCOMConnection& connection);

    nlohmann::json Countries();
    std::optional<SHolidaySettings> Settings(const SCalendarKey& key);
    void SaveSettings(const SCalendarKey& key, const SHolidaySettings& settings);

    // The company's local rules: [{"id", "rule"}].
    nlohmann::json LocalRules(int codEmpr);
    void SaveLocalRule(int codEmpr, const nlohmann::json& rule);
    void DeleteLocalRule(int codEmpr, const QString& id);

    // The preview of years consecutive years from year; with settings, those in place of the
    // type's stored ones.
    nlohmann::json Preview(const SCalendarKey& key, int year, int years,
                           const std::optional<SHolidaySettings>& settings = std::nullopt);
    // Writes the accepted rows of a preview (and with fillYear the weekday defaults of the days
    // with no row); the reply's {"generation", "written", "filled"}.
    nlohmann::json Apply(const SCalendarKey& key, int year, int years, const nlohmann::json& rows,
                         bool fillYear,
                         const std::optional<SHolidaySettings>& settings = std::nullopt);

    // The rows a user leaves checked by default: all but "manual" and "sujeto a decreto".
    static nlohmann::json DefaultAccepted(const nlohmann::json& preview);

private:
    nlohmann::json Ask(const std::string& call, const nlohmann::json& body);

    SDCOMConnection& m_connection;
};
