/*
 * Turns the words of an undo or a restore into request bodies, and the server's JSON replies into
 * Spanish text. ReadPutBackOptions checks its own words and leaves the others to ReadCalenOptions;
 * PutBackBody then builds the first request. For a restore that request asks for a preview, which
 * RestorePreviewText prints and ApplyBody turns into the body that writes. The functions share no
 * state and call no server, so the caller has to keep both the preview's body and its reply for
 * ApplyBody.
 */
#include "tools/qgncalen/PutBackCommand.h"

#include <QDate>
#include <QDateTime>

namespace {

using nlohmann::json;

// Null or a value of another type gives an empty string, where get would throw.
QString Text(const json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// A day's codes as "F/N", a type's name as it stands, or "(sin día)" when there is no row.
QString ValueText(const json& value) {
    // Null has to be handled first: indexing a const null by key throws a type error.
    if (value.is_null()) {
        return QStringLiteral("(sin día)");
    }
    if (value.contains("nom_tipc")) {
        return Text(value["nom_tipc"]);
    }
    return Text(value["tip_dias"]) + u'/' + Text(value["ind_labo"]);
}

// Indexing const JSON does not tolerate a missing key, so the change must carry id, user, at,
// origin and origin_ref; the last two may be null.
QString ChangeText(const json& change) {
    QString origin =
        change["origin"].is_null() ? QStringLiteral("origen desconocido") : Text(change["origin"]);
    if (!change["origin_ref"].is_null()) {
        origin += QStringLiteral(": ") + Text(change["origin_ref"]);
    }
    // The number fills %1 first; the three texts then go in with a single call, so a percent sign
    // inside one of them is not taken for a placeholder.
    return QStringLiteral("cambio %1 de %2, %3, %4")
        .arg(change["id"].get<long long>())
        .arg(Text(change["user"]), Text(change["at"]).replace(u'T', u' '), origin);
}

// "AAAA-MM-DD HH:MM" or with seconds, as a user types it, into the server's form.
std::optional<QString> ReadMoment(const QString& value, QString& at) {
    // Each format must match the whole text. "2024-03-05 08:30" fails the first, matches the
    // second and is stored as "2024-03-05T08:30:00"; when none matches, at keeps its value.
    for (const char* format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-ddTHH:mm:ss"}) {
        const QDateTime moment = QDateTime::fromString(value, QString::fromLatin1(format));
        if (moment.isValid()) {
            at = moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
            return std::nullopt;
        }
    }
    return QStringLiteral("--at espera un momento «AAAA-MM-DD HH:MM», no «%1»").arg(value);
}

std::optional<QString> ReadDay(const QString& word, const QString& value, QString& day) {
    // The length is checked as well, so that a date followed by more text, such as a time, is
    // refused whatever the ISO parse makes of it.
    if (value.size() != 10 || !QDate::fromString(value, Qt::ISODate).isValid()) {
        return QStringLiteral("%1 espera una fecha AAAA-MM-DD, no «%2»").arg(word, value);
    }
    day = value;
    return std::nullopt;
}

} // namespace

std::variant<PutBackOptions, QString> ReadPutBackOptions(const QString& verb,
                                                         const QStringList& arguments) {
    PutBackOptions options;
    options.verb = verb;
    QStringList rest;
    bool haveChange = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        if (word == u"--json" || (word == u"--apply" && verb == u"restore")) {
            options.json = options.json || word == u"--json";
            options.apply = options.apply || word == u"--apply";
            continue;
        }
        // The words owned here depend on the verb: --at given to undo, or --change given to
        // restore, goes to rest and is judged by ReadCalenOptions.
        const bool ours = verb == u"undo" ? word == u"--change"
                                          : word == u"--at" || word == u"--from" || word == u"--to";
        if (!ours) {
            rest << word;
            continue;
        }
        if (i + 1 >= arguments.size()) {
            return QStringLiteral("falta el valor de %1").arg(word);
        }
        // The increment steps over the value. Whatever follows is taken as the value, so "--at
        // --json" ends in ReadMoment's error and does not switch JSON on.
        const QString value = arguments[++i];
        if (word == u"--change") {
            bool ok = false;
            options.change = value.toLongLong(&ok);
            // Zero and negative numbers are refused along with text that is no number.
            if (!ok || options.change < 1) {
                return QStringLiteral("--change espera el número del cambio (history lo muestra), "
                                      "no «%1»")
                    .arg(value);
            }
            haveChange = true;
        } else if (word == u"--at") {
            if (auto error = ReadMoment(value, options.at)) {
                return *error;
            }
        } else if (auto error =
                       ReadDay(word, value, word == u"--from" ? options.from : options.to)) {
            return *error;
        }
    }
    if (verb == u"undo" && !haveChange) {
        return QStringLiteral("falta el cambio que deshacer: --change N (history lo muestra)");
    }
    if (verb == u"restore" && options.at.isEmpty()) {
        return QStringLiteral("falta el momento al que restaurar: --at \"AAAA-MM-DD HH:MM\"");
    }
    // True when just one end was given; with neither, the restore has no span and PutBackBody
    // sends none.
    if (options.from.isEmpty() != options.to.isEmpty()) {
        return QStringLiteral("un intervalo necesita --from y --to");
    }
    // The last argument is true for restore alone, the verb whose body carries a calendar type.
    const auto session = ReadCalenOptions(rest, false, verb == u"restore");
    if (const QString* error = std::get_if<QString>(&session)) {
        return *error;
    }
    options.session = std::get<CalenOptions>(session);
    return options;
}

json PutBackBody(const PutBackOptions& options, int company) {
    // An undo is identified by its change number alone, so company is ignored here.
    if (options.verb == u"undo") {
        return {{"change", options.change}};
    }
    // Sent with apply false, this is the preview; ApplyBody copies it and flips the flag, which
    // keeps type, moment and span equal in both requests.
    json body = {{"cod_empr", company},
                 {"ini_tipc", options.session.initials.toStdString()},
                 {"cod_tipc", options.session.type},
                 {"at", options.at.toStdString()},
                 {"apply", false}};
    if (!options.from.isEmpty()) {
        body["from"] = options.from.toStdString();
        body["to"] = options.to.toStdString();
    }
    return body;
}

json ApplyBody(const json& previewBody, const json& preview) {
    json body = previewBody;
    body["apply"] = true;
    body["days"] = json::array();
    // Each previewed row is cut down to its date and the id of the change it undoes, so a row
    // undoing change 42 sends "undoes": 42 and not the whole change.
    for (const json& row : preview["rows"]) {
        body["days"].push_back({{"fec_cale", row["fec_cale"]}, {"undoes", row["undoes"]["id"]}});
    }
    if (preview.contains("name") && !preview["name"].is_null()) {
        body["name"] = {{"undoes", preview["name"]["undoes"]["id"]}};
    }
    return body;
}

QString UndoneText(const json& undone) {
    // A null date marks a change of the type's name, which belongs to no day.
    const QString what = undone["fec_cale"].is_null()
                             ? QStringLiteral("El nombre del tipo")
                             : QStringLiteral("El día ") + Text(undone["fec_cale"]);
    return QStringLiteral("%1 vuelve de %2 a %3 (deshecho el %4).\n")
        .arg(what, ValueText(undone["from"]), ValueText(undone["to"]),
             ChangeText(undone["undone"]));
}

QString RestorePreviewText(const json& preview) {
    QString out = QStringLiteral("Historial completo desde: %1\n")
                      .arg(preview["complete_from"].is_null()
                               ? QStringLiteral("(sin cambios guardados)")
                               : Text(preview["complete_from"]).replace(u'T', u' '));
    // A preview without a name and one with a null name are treated alike: no line is printed for
    // it.
    const json& name = preview.contains("name") ? preview["name"] : json();
    if (!name.is_null()) {
        out += QStringLiteral("Nombre del tipo: «%1» volvería a «%2» (%3)\n")
                   .arg(Text(name["from"]), Text(name["to"]), ChangeText(name["undoes"]));
    }
    // Returning out keeps the name's line above, since a restore can change the name and no day.
    if (preview["rows"].empty()) {
        return out + QStringLiteral("Ningún día que restaurar: tienen lo que tenían en ese "
                                    "momento.\n");
    }
    // Ten columns fit AAAA-MM-DD and nine fit "(sin día)"; longer texts are not cut, they push the
    // rest of their line to the right.
    out +=
        QStringLiteral("%1  %2  %3  %4\n")
            .arg(QStringLiteral("Día").leftJustified(10), QStringLiteral("Ahora").leftJustified(9),
                 QStringLiteral("Entonces").leftJustified(9), QStringLiteral("Deshace"));
    for (const json& row : preview["rows"]) {
        out += QStringLiteral("%1  %2  %3  %4\n")
                   .arg(Text(row["fec_cale"]).leftJustified(10),
                        ValueText(row["from"]).leftJustified(9),
                        ValueText(row["to"]).leftJustified(9), ChangeText(row["undoes"]));
    }
    return out + QStringLiteral("%1 días cambiarían; --apply los restaura.\n")
                     .arg(preview["rows"].size());
}

// In this reply name is a boolean, not the object of the preview. The defaults cover missing keys
// only; a value of an unsuitable type throws.
QString RestoredText(const json& applied) {
    return QStringLiteral("Restaurados %1 días%2.\n")
        .arg(applied.value("written", 0))
        .arg(applied.value("name", false) ? QStringLiteral(" y el nombre del tipo") : QString());
}
