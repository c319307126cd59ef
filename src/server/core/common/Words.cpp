/*
 * Turns technical names into the Spanish phrases that messages show. Of looks a column or
 * parameter up in a fixed table, Opening builds on Of to start a sentence, and Table does the same
 * for table names by direct comparison. A name that is not known is not an error: it comes back
 * between « and ».
 */
#include "server/core/common/Words.h"

#include <QHash>

namespace qgn::server::words {

namespace {

// Column names and the parameter names of the providers and of the working-days service that
// mean the same value share one phrase.
const QHash<QString, QString>& Phrases() {
    // Keys must be written in lower case, because Of lowers the name before it searches; a key
    // with a capital would not be found.
    static const QHash<QString, QString> phrases = {
        {"cod_empr", "la empresa"},
        {"codempr", "la empresa"},
        {"psm_cod_empr", "la empresa"},
        {"cod_tipc", "el código del tipo de calendario"},
        {"codtipc", "el código del tipo de calendario"},
        {"psm_cod_tipc", "el código del tipo de calendario"},
        {"ini_tipc", "las iniciales del tipo de calendario"},
        {"initipc", "las iniciales del tipo de calendario"},
        {"pst_ini_tipc", "las iniciales del tipo de calendario"},
        {"nom_tipc", "el nombre del tipo de calendario"},
        {"act_usua", "el usuario de la última modificación"},
        {"act_hora", "la hora de la última modificación"},
        {"act_esta", "el estado del registro"},
        {"fec_cale", "la fecha del día"},
        {"tip_dias", "la clase de día"},
        {"ind_labo", "la marca de día laborable"},
        {"cas_cont", "el contador del día"},
        {"max_tipc", "el mayor código de tipo de calendario"},
        {"pdt_fec_inic", "la fecha inicial"},
        {"pdt_fec_fina", "la fecha final"},
        {"from", "la fecha inicial"},
        {"to", "la fecha final"},
        {"date", "la fecha"},
        {"n", "el número de días"},
        {"working", "la regla de días laborables"},
        {"inclusive", "la inclusión de los extremos"},
    };
    return phrases;
}

} // namespace

// The search ignores case, but an unknown name is quoted with the spelling it came in.
std::string Of(const QString& name) {
    const auto found = Phrases().constFind(name.toLower());
    if (found != Phrases().constEnd()) {
        return found->toStdString();
    }
    return "«" + name.toStdString() + "»";
}

std::string Opening(const QString& name) {
    QString phrase = QString::fromStdString(Of(name));
    // For a quoted name the letter to raise comes after the «: "nom_tipc" opens as "El nombre del
    // tipo de calendario", an unknown "foo" as "«Foo»".
    const qsizetype first = phrase.startsWith(u'«') ? 1 : 0;
    if (first < phrase.size()) {
        phrase[first] = phrase[first].toUpper();
    }
    return phrase.toStdString();
}

std::string Table(const QString& name) {
    const QString lower = name.toLower();
    if (lower == "gn_tipca") {
        return "los tipos de calendario";
    }
    if (lower == "gn_calen") {
        return "los días del calendario";
    }
    return "«" + name.toStdString() + "»";
}

} // namespace qgn::server::words
