#pragma once

#include "server/core/resources/ExplainReads.h"

#include <chrono>
#include <string>
#include <vector>

// The Spanish words of a day's explanation, shared by the month grid's tooltip, the history
// window and qgncalen explain, which all show what the server says.
namespace qgn::server::explain {

// The holiday rules behind a change of origin "reglas": their names, the country and region
// they were read for and the generation that applied them.
struct RulesBehind {
    std::vector<std::string> names;
    std::string country;
    std::string region;
    int generation = 0;
};

// "Festivo", "Hábil", "Temporada Alta"; the working flag is named only where it is not the
// kind's usual one ("Hábil, no laborable").
std::string KindText(const DayClass& value, bool season);

// "F/N".
std::string CodesText(const DayClass& value);

// "02/01/2027"; "fecha desconocida" for a stamp that does not read.
std::string ShortDate(const QDateTime& at);

// The weekday rule that gives a day with no stored row its classification, as a user reads
// it: "de lunes a viernes: Hábil, laborable".
std::string DefaultRuleText(std::chrono::weekday weekday, bool season);

// The days a weekday rule covers: "los sábados", "los domingos", "de lunes a viernes".
std::string DefaultScopeText(std::chrono::weekday weekday);

// "«Día de la Raza»", "«Año Nuevo» y «Día del Trabajo»".
std::string QuotedNames(const std::vector<std::string>& names);

// Where a change came from and who made it when, in one phrase: "Año Nuevo (reglas CO),
// aplicado por ANA el 02/01/2027", "cambiado a mano por ANA el 14/10/2027". rules is what the
// rules behind a change of origin "reglas" were, or null when they are not known.
std::string OriginText(const Change& change, const RulesBehind* rules);

} // namespace qgn::server::explain
