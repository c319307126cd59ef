/*
 * Fetches the recorded changes of a calendar type and lays them out as a text table. FetchHistory
 * asks the server for page after page and joins them into one JSON object, which also names the
 * calendar; HistoryTable needs only that object, and makes no call of its own.
 */
#include "tools/qgncalen/HistoryCommand.h"

#include "tools/qgncalen/CalenOutput.h"

#include <QStringList>

using nlohmann::json;

namespace {

// The largest page the server gives; fewer round trips for a long history.
constexpr int kPage = 500;

// An operation other than insert and update reads as baja, so a new kind would need its own branch
// here.
QString Operation(const std::string& operation) {
    if (operation == "insert") {
        return QStringLiteral("alta");
    }
    if (operation == "update") {
        return QStringLiteral("cambio");
    }
    return QStringLiteral("baja");
}

// Null, a number or another value that is not text gives an empty string instead of a type
// exception, so callers need not test a field first.
QString Text(const json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// "F/N" for a day, the name for a type, "-" where there was no row.
QString Values(const json& values) {
    if (!values.is_object()) {
        return QStringLiteral("-");
    }
    // The name is looked for first, since it marks the values of a type; without it the two day
    // codes have to be present, because operator[] on a const object does not add a missing key.
    if (values.contains("nom_tipc")) {
        return QStringLiteral("«%1»").arg(Printable(Text(values["nom_tipc"])));
    }
    return Text(values["tip_dias"]) + u'/' + Text(values["ind_labo"]);
}

// The origin as the server names it, with what it refers to ("reglas 12", "importación
// festivos.csv"); "?" for a change recorded before origins were kept.
QString Origin(const json& change) {
    // value() covers a missing key and Text a null one, so both come out as "?".
    const QString origin = Text(change.value("origin", json()));
    if (origin.isEmpty()) {
        return QStringLiteral("?");
    }
    const QString ref = Printable(Text(change.value("origin_ref", json())));
    return ref.isEmpty() ? origin : origin + u' ' + ref;
}

} // namespace

json FetchHistory(SDCOMConnection& connection, const SCalendarKey& key,
                  const CalenOptions& options) {
    json body = {{"cod_empr", key.codEmpr},
                 {"ini_tipc", key.iniTipc.toStdString()},
                 {"cod_tipc", key.codTipc},
                 {"limit", kPage}};
    // A filter's key is sent only when its option was given.
    if (options.hasDate) {
        body["date"] = options.date.ToIsoDate().toStdString();
    }
    if (options.hasRange) {
        body["from"] = options.from.ToIsoDate().toStdString();
        body["to"] = options.to.ToIsoDate().toStdString();
    }
    if (!options.changedBy.isEmpty()) {
        body["user"] = options.changedBy.toStdString();
    }
    body["include_defaults"] = options.defaults;
    json changes = json::array();
    // The body is reused, so each round repeats the same filters and only "before" changes, taken
    // from the last page's "next". A history of 1200 changes in pages of 500 takes three calls, if
    // the third page comes with a null "next"; that null is what ends the loop.
    for (;;) {
        const json page = connection.Call("POST", "/v1/history", body);
        for (const json& change : page["changes"]) {
            changes.push_back(change);
        }
        if (page["next"].is_null()) {
            break;
        }
        body["before"] = page["next"];
    }
    return {{"calendar",
             {{"cod_empr", key.codEmpr},
              {"ini_tipc", key.iniTipc.toStdString()},
              {"cod_tipc", key.codTipc}}},
            {"changes", std::move(changes)}};
}

QString HistoryTable(const json& history) {
    const json& calendar = history["calendar"];
    QString text = QStringLiteral("Historial del tipo de calendario %1 %2 (empresa %3)\n")
                       .arg(Text(calendar["ini_tipc"]))
                       .arg(calendar["cod_tipc"].get<int>())
                       .arg(calendar["cod_empr"].get<int>());
    if (history["changes"].empty()) {
        return text + QStringLiteral("Sin cambios.\n");
    }
    // These widths have to match those of the rows below; the last column has none, so it adds no
    // padding at the line's end.
    text += QStringLiteral("%1  %2  %3  %4  %5  %6  %7  %8\n")
                .arg("Fecha y hora", -19)
                .arg("Usuario", -8)
                .arg("Cambio", -6)
                .arg("Día", -10)
                .arg("Antes", -12)
                .arg("Después", -12)
                .arg("Cliente", -15)
                .arg("Origen");
    for (const json& change : history["changes"]) {
        // A change with no fec_cale is one of the type itself, not of a day.
        const QString day =
            change.contains("fec_cale") ? Text(change["fec_cale"]) : QStringLiteral("(tipo)");
        // The widths pad but do not cut, so a longer value pushes the rest of its line to the
        // right. A time such as 2025-03-01T10:20:30 loses its T and fills the 19 columns exactly.
        text += QStringLiteral("%1  %2  %3  %4  %5  %6  %7  %8\n")
                    .arg(Text(change["at"]).replace(u'T', u' '), -19)
                    .arg(Text(change["user"]), -8)
                    .arg(Operation(change["operation"].get<std::string>()), -6)
                    .arg(day, -10)
                    .arg(Values(change["before"]), -12)
                    .arg(Values(change["after"]), -12)
                    .arg(Printable(Text(change["client"])), -15)
                    .arg(Origin(change));
    }
    return text;
}
