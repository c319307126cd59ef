/*
 * Asks the server why one day is classified as it is and lays the JSON reply out as Spanish text.
 * FetchExplanation returns the reply as it came, and ExplanationText walks it from the summary to
 * the oldest change listed. The text relies on the reply's shape: const operator[] requires the
 * key to exist, so an absent value must arrive as null, not be left out.
 */
#include "tools/qgncalen/ExplainCommand.h"

#include "tools/qgncalen/CalenOutput.h"

using nlohmann::json;

namespace {

// Null or a value of another type becomes empty text, where get<std::string> would throw.
QString Text(const json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

QString Codes(const json& values) {
    if (!values.is_object()) {
        return QStringLiteral("-");
    }
    return Text(values["tip_dias"]) + u'/' + Text(values["ind_labo"]);
}

QString ChangeLine(const json& change) {
    // Negative widths align left, positive ones right. 19 is the length of a date and time to the
    // second, with its T turned into a blank.
    return QStringLiteral("  %1  %2  %3  %4 -> %5  %6\n")
        .arg(Text(change["at"]).replace(u'T', u' '), -19)
        .arg(Printable(Text(change["user"])), -8)
        .arg(QString::number(change["id"].get<long long>()), 8)
        .arg(Codes(change["before"]), 3)
        .arg(Codes(change["after"]), -3)
        .arg(Printable(Text(change["text"])));
}

} // namespace

json FetchExplanation(SDCOMConnection& connection, const SCalendarKey& key, const QDate& date) {
    return connection.Call("POST", "/v1/history/explain",
                           {{"cod_empr", key.codEmpr},
                            {"ini_tipc", key.iniTipc.toStdString()},
                            {"cod_tipc", key.codTipc},
                            {"date", date.toString(Qt::ISODate).toStdString()}});
}

QString ExplanationText(const json& explanation) {
    const json& calendar = explanation["calendar"];
    QString text = QStringLiteral("Día %1 del tipo de calendario %2 %3 «%4» (empresa %5)\n")
                       .arg(Text(explanation["date"]), Text(calendar["ini_tipc"]))
                       .arg(calendar["cod_tipc"].get<int>())
                       .arg(Printable(Text(calendar["nom_tipc"])))
                       .arg(calendar["cod_empr"].get<int>());
    text += Printable(Text(explanation["summary"])) + u'\n';
    const json& stored = explanation["stored"];
    // Without a stored object the weekday default is shown, so the reply must then carry default
    // with its rule.
    if (stored.is_object()) {
        text += QStringLiteral("Guardado: %1 (act_usua %2, %3)\n")
                    .arg(Codes(stored), Printable(Text(stored["act_usua"])),
                         Text(stored["act_hora"]).replace(u'T', u' '));
    } else {
        text += QStringLiteral("Sin guardar: por defecto %1 (%2)\n")
                    .arg(Codes(explanation["default"]), Text(explanation["default"]["rule"]));
    }
    for (const json& note : explanation["notes"]) {
        text += QStringLiteral("Aviso: %1\n").arg(Printable(Text(note)));
    }
    const json& last = explanation["last_change"];
    // Returning here means earlier and more_earlier are not read when there is no last change.
    if (last.is_null()) {
        return text + QStringLiteral("Sin cambios registrados.\n");
    }
    text += QStringLiteral("Último cambio:\n") + ChangeLine(last);
    if (!explanation["earlier"].empty()) {
        text += QStringLiteral("Cambios anteriores, el más reciente primero:\n");
        for (const json& change : explanation["earlier"]) {
            text += ChangeLine(change);
        }
    }
    if (explanation["more_earlier"].get<bool>()) {
        // The hint repeats the explained date, so the command can be copied as it stands.
        text += QStringLiteral("  (hay cambios más antiguos: qgncalen history --date %1)\n")
                    .arg(Text(explanation["date"]));
    }
    return text;
}
