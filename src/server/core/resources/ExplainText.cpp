/*
 * Words the Spanish sentences of an explanation from values already read, without touching the
 * database. OriginText picks the sentence by the change's origin and hands manual and rule changes
 * to helpers, while KindText, CodesText and the default texts describe a class or a weekday. The
 * helpers return fragments with their own leading spaces and commas, so a change to one shows in
 * the sentences built on it.
 */
#include "server/core/resources/ExplainText.h"

#include "calendar/DayClassification.h"

namespace qgn::server::explain {

namespace {

// The same letter reads differently on a season calendar, so callers must pass the type's own
// season flag. An unknown letter is shown as it is.
std::string KindName(char kind, bool season) {
    switch (kind) {
    case 'H':
        return season ? "Temporada Baja" : "Hábil";
    case 'D':
        return season ? "Temporada Alta" : "Dominical";
    case 'F':
        return "Festivo";
    default:
        return std::string("Clase «") + kind + "»";
    }
}

// The working flag a kind has unless someone chose otherwise: a business day works, holidays
// and rest days do not, and on a season calendar no day does.
char UsualFlag(char kind, bool season) {
    return kind == 'H' && !season ? 'S' : 'N';
}

std::string FlagText(char flag) {
    // A flag other than S or N is shown raw rather than passed off as one of the two.
    return flag == 'S' ? "laborable" : flag == 'N' ? "no laborable" : std::string(1, flag);
}

std::string By(const Change& change) {
    // Begins with a space so that callers can append it directly, some after a comma.
    return " por " + change.user + " el " + ShortDate(change.at);
}

std::string ByHand(const Change& change) {
    if (change.operation == "insert") {
        return "puesto a mano" + By(change);
    }
    if (change.operation == "delete") {
        return "borrado a mano" + By(change);
    }
    // Whatever is neither an insert nor a delete is worded as a change.
    return "cambiado a mano" + By(change);
}

std::string RulesText(const Change& change, const RulesBehind* rules) {
    // Without rule details the sentence falls back on the reference recorded with the change, or
    // "?" if it has none.
    if (!rules) {
        return "aplicado por las reglas de festivos (generación " + change.originRef.value_or("?") +
               ")," + By(change);
    }
    std::string where = "reglas " + (rules->country.empty() ? "de festivos" : rules->country);
    if (!rules->region.empty()) {
        where += ", región " + rules->region;
    }
    // An empty list is the sign that the rules set the day back, so ExplainChange must leave the
    // names empty for such a change.
    if (rules->names.empty()) {
        return "devuelto a su valor por defecto porque las reglas ya no lo proponen (" + where +
               ")," + By(change);
    }
    std::string names;
    for (std::size_t i = 0; i < rules->names.size(); ++i) {
        // Three names read "A, B y C": the last one gets " y " and those between a comma.
        names += (i == 0 ? "" : i + 1 == rules->names.size() ? " y " : ", ") + rules->names[i];
    }
    return names + " (" + where + "), aplicado" + By(change);
}

} // namespace

std::string KindText(const DayClass& value, bool season) {
    // The flag is named only when it departs from the usual one. On an ordinary calendar H/S is
    // "Hábil" and H/N is "Hábil, no laborable"; on a season calendar H/N is plain "Temporada
    // Baja".
    std::string text = KindName(value.tipoDia, season);
    if (value.laborable != UsualFlag(value.tipoDia, season)) {
        text += ", " + FlagText(value.laborable);
    }
    return text;
}

std::string CodesText(const DayClass& value) {
    return std::string(1, value.tipoDia) + "/" + std::string(1, value.laborable);
}

std::string ShortDate(const QDateTime& at) {
    if (!at.isValid()) {
        // Checked first, since formatting an invalid date would give an empty text and leave the
        // sentence ending in "el ".
        return "fecha desconocida";
    }
    return at.date().toString(QStringLiteral("dd/MM/yyyy")).toStdString();
}

std::string DefaultScopeText(std::chrono::weekday weekday) {
    if (weekday == std::chrono::Sunday) {
        return "los domingos";
    }
    if (weekday == std::chrono::Saturday) {
        return "los sábados";
    }
    return "de lunes a viernes";
}

std::string DefaultRuleText(std::chrono::weekday weekday, bool season) {
    const DayClass value = qv::calendar::DefaultDayClass(weekday, season);
    // The season is mentioned only from Monday to Friday; the weekend texts carry no such remark.
    const bool weekdays = weekday != std::chrono::Sunday && weekday != std::chrono::Saturday;
    return DefaultScopeText(weekday) +
           (season && weekdays ? ", en un calendario de temporada: " : ": ") +
           KindName(value.tipoDia, season) + ", " + FlagText(value.laborable);
}

std::string QuotedNames(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == names.size() ? " y " : ", ") + ("«" + names[i] + "»");
    }
    return text;
}

std::string OriginText(const Change& change, const RulesBehind* rules) {
    // Must stay ahead of the dereference below, which needs an origin.
    if (!change.origin) {
        return "origen desconocido (cambio anterior al registro de orígenes)," + By(change);
    }
    const std::string& origin = *change.origin;
    const std::string ref = change.originRef.value_or("");
    if (origin == "editor") {
        return ByHand(change);
    }
    if (origin == "predeterminado") {
        return "valor por defecto que guardó el editor" + By(change);
    }
    if (origin == "reglas") {
        return RulesText(change, rules);
    }
    // Compared byte for byte with UTF-8 text from the database, so the accented names here and
    // below need this source kept in UTF-8.
    if (origin == "año") {
        return "«Generar año» (generación " + ref + ")," + By(change);
    }
    if (origin == "importación") {
        return "importado de «" + ref + "»" + By(change);
    }
    if (origin == "sql") {
        return "borrado con EjecutarSQL" + By(change);
    }
    if (origin == "administración") {
        return "administración del servidor (alta inicial u orden de administración)," + By(change);
    }
    if (origin == "restauración") {
        return "vuelto a poner como antes del cambio " + ref + By(change);
    }
    // An origin not listed above still gets a sentence, with its raw name in quotes.
    return "origen «" + origin + "»" + By(change);
}

} // namespace qgn::server::explain
