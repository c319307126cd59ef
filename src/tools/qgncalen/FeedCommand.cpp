/*
 * Reads the command line of the feed command, builds the request body for it and words the
 * server's replies in Spanish. ReadFeedOptions takes the verb and the feed's own options and hands
 * the remaining words to ReadCalenOptions, so session options work here as elsewhere. FeedBody
 * then turns the result into JSON, and CreatedText, FeedTable and RevokedText each print the reply
 * to one verb. Sending the request is left to the caller, which also supplies the company and the
 * link.
 */
#include "tools/qgncalen/FeedCommand.h"

#include "tools/qgncalen/CalenOutput.h"

namespace {

using nlohmann::json;

QString Text(const json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// Whatever is neither rest nor both reads as festivos, including the empty text of a missing
// value.
QString DaysWord(const QString& days) {
    if (days == u"rest") {
        return QStringLiteral("descansos");
    }
    if (days == u"both") {
        return QStringLiteral("festivos y descansos");
    }
    return QStringLiteral("festivos");
}

QString Row(const QStringList& cells) {
    // "festivos y descansos" fills its 20 columns exactly; with " +nota" after it the cell is
    // longer and pushes the later ones right, since leftJustified does not cut.
    static const int widths[] = {4, 8, 24, 20, 7, 9, 19};
    QStringList padded;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        padded << (i + 1 < cells.size() ? cells[i].leftJustified(widths[i]) : cells[i]);
    }
    return padded.join(QStringLiteral("  ")) + u'\n';
}

// Returns the message on failure and nothing on success. ok is needed because toInt also gives 0
// for a word that is no number. out is written even when the value is refused, so use it only
// after success: 6 with high 5 leaves 6 there.
std::optional<QString> ReadCount(const QString& word, const QString& value, int high, int& out) {
    bool ok = false;
    out = value.toInt(&ok);
    if (!ok || out < 0 || out > high) {
        return QStringLiteral("%1 espera de 0 a %2 años, no «%3»").arg(word).arg(high).arg(value);
    }
    return std::nullopt;
}

} // namespace

std::variant<FeedOptions, QString> ReadFeedOptions(const QStringList& arguments) {
    FeedOptions options;
    if (arguments.isEmpty() || arguments.front().startsWith(u"--")) {
        return QStringLiteral("falta qué hacer con las suscripciones: create, list o revoke");
    }
    options.verb = arguments.front();
    if (options.verb != u"create" && options.verb != u"list" && options.verb != u"revoke") {
        return QStringLiteral("«%1» no es una orden de feed: create, list o revoke")
            .arg(options.verb);
    }
    // Words not known here are kept in their order, an option and its value as two entries, for
    // ReadCalenOptions to accept or refuse.
    QStringList rest;
    bool haveId = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        if (word == u"--working-note" || word == u"--json") {
            // Both flags share this branch, so each keeps its earlier value: --json after
            // --working-note must not clear the note.
            options.workingNote = options.workingNote || word == u"--working-note";
            options.json = options.json || word == u"--json";
            continue;
        }
        if (word != u"--name" && word != u"--days" && word != u"--years-before" &&
            word != u"--years-after" && word != u"--id") {
            rest << word;
            continue;
        }
        if (i + 1 >= arguments.size()) {
            return QStringLiteral("falta el valor de %1").arg(word);
        }
        // Moving i past the value keeps the loop from reading it again as a word of its own.
        const QString value = arguments[++i];
        int number = 0;
        if (word == u"--name") {
            options.name = value;
        } else if (word == u"--days") {
            if (value != u"holidays" && value != u"rest" && value != u"both") {
                return QStringLiteral("--days espera holidays (festivos), rest (descansos) o both "
                                      "(ambos), no «%1»")
                    .arg(value);
            }
            options.days = value;
        } else if (word == u"--id") {
            bool ok = false;
            options.id = value.toInt(&ok);
            if (!ok || options.id < 1) {
                return QStringLiteral("--id espera el número de la suscripción, no «%1»")
                    .arg(value);
            }
            haveId = true;
        } else if (auto error =
                       ReadCount(word, value, word == u"--years-before" ? 5 : 10, number)) {
            // Only the two year options get this far. ReadCount allows 0 to 5 years before and 0
            // to 10 after; when it returns nothing, number is filled and the branches below store
            // it.
            return *error;
        } else if (word == u"--years-before") {
            options.yearsBefore = number;
        } else {
            options.yearsAfter = number;
        }
    }
    // Checked after the loop because options may come in any order. A name of blanks counts as
    // missing, since FeedBody sends it trimmed.
    if (options.verb == u"create" && options.name.trimmed().isEmpty()) {
        return QStringLiteral("falta el nombre de la suscripción: --name NOMBRE");
    }
    if (options.verb == u"revoke" && !haveId) {
        return QStringLiteral("falta la suscripción que revocar: --id N (feed list las muestra)");
    }
    // Only create insists on a calendar type; list and revoke can do without one.
    const auto session = ReadCalenOptions(rest, false, options.verb == u"create");
    if (const QString* error = std::get_if<QString>(&session)) {
        return *error;
    }
    options.session = std::get<CalenOptions>(session);
    return options;
}

json FeedBody(const FeedOptions& options, int company) {
    json body = {{"cod_empr", company}};
    // Type 0 means none was given. A list then asks by company alone, and a revoke leaves the type
    // out even when given, as its id names the subscription.
    const bool ofType = options.session.type != 0;
    if (ofType && options.verb != u"revoke") {
        body["ini_tipc"] = options.session.initials.toStdString();
        body["cod_tipc"] = options.session.type;
    }
    if (options.verb == u"create") {
        body["name"] = options.name.trimmed().toStdString();
        body["days"] = options.days.toStdString();
        body["working_note"] = options.workingNote;
        // This tests whether a value was given, not whether it is zero: --years-before 0 is sent,
        // while an option left out sends no key.
        if (options.yearsBefore) {
            body["years_before"] = *options.yearsBefore;
        }
        if (options.yearsAfter) {
            body["years_after"] = *options.yearsAfter;
        }
    }
    if (options.verb == u"revoke") {
        body["id"] = options.id;
    }
    return body;
}

QString FeedLink(const CalenOptions& session, const std::string& path) {
    const QString file = QString::fromStdString(path);
    // The server name and path are joined as they are, so the path must bring its own leading
    // slash. Any other protocol, such as the default local, returns the path alone.
    if (session.protocol == u"http" || session.protocol == u"https") {
        return session.protocol + QStringLiteral("://") + session.server + file;
    }
    return file;
}

QString CreatedText(const json& created, const QString& link) {
    // value returns a copy, which the const reference keeps alive. Texts are read with a null
    // default and passed through Text, so a missing or null one prints empty; a number may be
    // missing, but a null there makes value throw.
    const json& feed = created.value("feed", json::object());
    QString text =
        QStringLiteral("Suscripción %1 «%2»: %3 del tipo %4 %5 de la empresa %6, de %7 a %8.\n")
            .arg(feed.value("id", 0))
            .arg(Printable(Text(feed.value("name", json()))))
            .arg(DaysWord(Text(feed.value("days", json()))))
            .arg(Text(feed.value("ini_tipc", json())))
            .arg(feed.value("cod_tipc", 0))
            .arg(feed.value("cod_empr", 0))
            .arg(Count(feed.value("years_before", 0), "año antes", "años antes"))
            .arg(Count(feed.value("years_after", 0), "año después", "años después"));
    text += QStringLiteral("Enlace: %1\n").arg(link);
    // Matches FeedLink: a link without a scheme is a bare path, so the user is told to put the
    // server's address before it.
    if (!link.contains(u"://")) {
        text += QStringLiteral("(en proceso no hay servidor que nombrar: anteponga la dirección "
                               "del servidor que sirve esta base de datos)\n");
    }
    text += QStringLiteral("Guárdelo ahora: el servidor solo guarda su huella y no puede volver "
                           "a mostrarlo.\n");
    return text;
}

QString FeedTable(const json& listed) {
    const json& feeds = listed.value("feeds", json::array());
    QString text =
        QStringLiteral("Suscripciones de la empresa %1: %2\n")
            .arg(listed.value("cod_empr", 0))
            .arg(Count(static_cast<long long>(feeds.size()), "suscripción", "suscripciones"));
    text += Row({"Id", "Tipo", "Nombre", "Días", "Años", "Creó", "Estado"});
    for (const json& feed : feeds) {
        // A subscription is revoked when this is a string; null or a missing key shows it as
        // activa.
        const json& revokedAt = feed.value("revoked_at", json());
        text += Row({QString::number(feed.value("id", 0)),
                     Text(feed.value("ini_tipc", json())) + u' ' +
                         QString::number(feed.value("cod_tipc", 0)),
                     Printable(Text(feed.value("name", json()))),
                     DaysWord(Text(feed.value("days", json()))) +
                         (feed.value("working_note", false) ? QStringLiteral(" +nota") : QString()),
                     QStringLiteral("-%1/+%2")
                         .arg(feed.value("years_before", 0))
                         .arg(feed.value("years_after", 0)),
                     Text(feed.value("created_by", json())),
                     revokedAt.is_string()
                         ? QStringLiteral("revocada %1 por %2")
                               .arg(Text(revokedAt), Text(feed.value("revoked_by", json())))
                         : QStringLiteral("activa")});
    }
    return text;
}

QString RevokedText(const json& revoked) {
    const json& feed = revoked.value("feed", json::object());
    // A missing flag counts as false, so it too reads as already revoked. The date and user shown
    // come from the feed in the reply.
    if (!revoked.value("revoked", false)) {
        return QStringLiteral("La suscripción %1 ya estaba revocada (%2 por %3).\n")
            .arg(feed.value("id", 0))
            .arg(Text(feed.value("revoked_at", json())), Text(feed.value("revoked_by", json())));
    }
    return QStringLiteral("Suscripción %1 «%2» revocada: su enlace ya no abre el calendario.\n")
        .arg(feed.value("id", 0))
        .arg(Printable(Text(feed.value("name", json()))));
}
