/*
 * Turns a finished CalenAnswer into JSON or a Spanish text table. Both renderers branch on the
 * call: days lists its entries, count gives totals only, and whatever else is taken as a step
 * (add, next or prev) that found one day. The helpers build the table's cells and phrases, while
 * CalenJson keeps the raw codes and ISO dates for programs. Printable and Count also serve the
 * output of other commands.
 */
#include "tools/qgncalen/CalenOutput.h"

#include "calendar/DayClassification.h"
#include <QStringList>

using nlohmann::json;

namespace {

std::string Iso(qv::TDateTime day) {
    return day.ToIsoDate().toStdString();
}

json DayJson(const SDayInfo& day) {
    return {{"fec_cale", Iso(day.fecha)},
            {"tip_dias", QString(day.tipDias).toStdString()},
            {"ind_labo", QString(day.indLabo).toStdString()},
            {"stored", day.stored},
            {"working", day.working}};
}

// DayOfWeek counts from 1 for Sunday, so 1 picks domingo and 7 sábado; value gives an empty name
// for an index outside the list.
QString WeekdayName(qv::TDateTime day) {
    static const QStringList names = {"domingo", "lunes",   "martes", "miércoles",
                                      "jueves",  "viernes", "sábado"};
    return names.value(day.DayOfWeek() - 1);
}

// The captions of the editor: season calendars show their kinds as low and high season.
QString KindName(QChar kind, bool season) {
    if (kind == u'H') {
        return season ? QStringLiteral("Temporada Baja") : QStringLiteral("Hábil");
    }
    if (kind == u'D') {
        return season ? QStringLiteral("Temporada Alta") : QStringLiteral("Dominical");
    }
    if (kind == u'F') {
        return QStringLiteral("Festivo");
    }
    // An unlisted kind falls back to its own letter, so DayRow shows it twice, as in "X X".
    return QString(kind);
}

QString Row(const QStringList& cells) {
    // The last cell stays unpadded, so rows carry no trailing blanks. leftJustified pads but does
    // not cut: a longer cell pushes the rest to the right. A row may hold at most seven cells, or
    // the index would leave this array.
    static const int widths[] = {10, 9, 17, 9, 6, 11};
    QStringList padded;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        padded << (i + 1 < cells.size() ? cells[i].leftJustified(widths[i]) : cells[i]);
    }
    return padded.join(QStringLiteral("  ")) + u'\n';
}

// "Cuenta" says whether the day counts as working by the rule asked for, which may be the kind
// rather than the working-day flag.
QString DayRow(const SDayInfo& day, bool season) {
    return Row({day.fecha.ToIsoDate(), WeekdayName(day.fecha),
                QString(day.tipDias) + u' ' + KindName(day.tipDias, season), QString(day.indLabo),
                day.working ? QStringLiteral("sí") : QStringLiteral("no"),
                day.stored ? QStringLiteral("guardado") : QStringLiteral("por defecto")});
}

QString Header(const CalenAnswer& answer) {
    return QStringLiteral("Calendario %1 %2 «%3» de la empresa %4; cuenta como laborable %5\n")
        .arg(answer.key.iniTipc)
        .arg(answer.key.codTipc)
        .arg(Printable(answer.nomTipc))
        .arg(answer.key.codEmpr)
        .arg(answer.habil ? QStringLiteral("tip_dias = H") : QStringLiteral("ind_labo = S"));
}

QString TableHead() {
    return Row({"Fecha", "Día", "Tipo", "Laborable", "Cuenta", "Origen"});
}

QString Working(bool habil, bool plural) {
    if (habil) {
        return plural ? QStringLiteral("días hábiles") : QStringLiteral("día hábil");
    }
    return plural ? QStringLiteral("días laborables") : QStringLiteral("día laborable");
}

QString StepLine(const CalenAnswer& answer) {
    // add brings its own signed n, next means 1, and what is left, prev, means -1. With n = -3 and
    // habil the line starts "3 días hábiles antes del": the sign picks the last word, the absolute
    // value the number and the plural.
    const int n = answer.call == u"add" ? answer.n : (answer.call == u"next" ? 1 : -1);
    if (n == 0) {
        return QStringLiteral("El %1 mismo:\n").arg(answer.date.ToIsoDate());
    }
    return QStringLiteral("%1 %2 %3 del %4:\n")
        .arg(std::abs(n))
        .arg(Working(answer.habil, std::abs(n) != 1))
        .arg(n > 0 ? QStringLiteral("después") : QStringLiteral("antes"))
        .arg(answer.date.ToIsoDate());
}

} // namespace

json CalenJson(const CalenAnswer& answer) {
    json reply = {{"calendar",
                   {{"cod_empr", answer.key.codEmpr},
                    {"ini_tipc", answer.key.iniTipc.toStdString()},
                    {"cod_tipc", answer.key.codTipc},
                    {"nom_tipc", answer.nomTipc.toStdString()}}},
                  {"working", answer.habil ? "tip_dias" : "ind_labo"}};
    if (answer.call == u"days") {
        json days = json::array();
        for (const SDayInfo& day : answer.days) {
            days.push_back(DayJson(day));
        }
        reply.update({{"from", Iso(answer.from)}, {"to", Iso(answer.to)}, {"days", days}});
        return reply;
    }
    if (answer.call == u"count") {
        reply.update({{"from", Iso(answer.from)},
                      {"to", Iso(answer.to)},
                      {"inclusive", answer.inclusive},
                      {"count", answer.count.count},
                      {"stored", answer.count.stored},
                      {"defaulted", answer.count.defaulted}});
        return reply;
    }
    // A step needs its day in days: at throws std::out_of_range when the list is empty. n goes out
    // as the answer holds it, without the 1 or -1 that StepLine derives for next and prev.
    reply.update(
        {{"date", Iso(answer.date)}, {"n", answer.n}, {"day", DayJson(answer.days.at(0))}});
    return reply;
}

// Only 1 takes the singular, so zero gives "0 filas". The nouns are decoded as UTF-8 because
// callers pass accented words such as "año".
QString Count(long long n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(n == 1 ? one : many));
}

QString Printable(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code >= 0x20 && code != 0x7F && (code < 0x80 || code > 0x9F)) {
            out += c;
        } else if (code == u'\n') {
            out += QStringLiteral("\\n");
        } else if (code == u'\r') {
            out += QStringLiteral("\\r");
        } else if (code == u'\t') {
            out += QStringLiteral("\\t");
        } else {
            // The codes that get here are below 0x100, so two hex digits suffice: ESC, 27, becomes
            // \x1b. A backslash already in the text is not doubled, so the result is for reading
            // and cannot be reliably turned back.
            out += QStringLiteral("\\x%1").arg(static_cast<unsigned>(code), 2, 16, QChar(u'0'));
        }
    }
    return out;
}

QString CalenTable(const CalenAnswer& answer) {
    const bool season = qv::calendar::IsSeasonCalendar(answer.key.iniTipc.toStdString());
    QString text = Header(answer);
    if (answer.call == u"count") {
        QString what = Working(answer.habil, true);
        what[0] = what[0].toUpper();
        // The first arg call fills %1 to %4 in one pass and each later one the lowest marker left,
        // so the three totals must keep this order.
        return text + QStringLiteral("%1 del %2 al %3 (%4): %5 (%6 guardados, %7 por defecto)\n")
                          .arg(what, answer.from.ToIsoDate(), answer.to.ToIsoDate(),
                               answer.inclusive ? QStringLiteral("ambos incluidos")
                                                : QStringLiteral("sin contar los extremos"))
                          .arg(answer.count.count)
                          .arg(answer.count.stored)
                          .arg(answer.count.defaulted);
    }
    if (answer.call != u"days") {
        text += StepLine(answer);
    }
    text += TableHead();
    for (const SDayInfo& day : answer.days) {
        text += DayRow(day, season);
    }
    return text;
}
