#pragma once

#include "toolkit/types/TDateTime.h"

#include <QChar>
#include <cstdint>

// Calendar arithmetic of the utility unit: plain functions, no state.

// Adds years ("A" or "Y"), months ("M"), days ("D") or weeks ("S") to a date; the letter may be
// in either case. With pBoSumarUnDia one day is added to the base date first. Another letter
// raises "Unidad de Tiempo inválida para la función SumaAFecha".
qv::TDateTime SumaAFecha(std::int16_t pSmCantidad, QChar pChUnidad, qv::TDateTime pTDFecha,
                         bool pBoSumarUnDia);

// Builds a date at midnight; the month may lie outside 1..12 (it carries into the year) and the
// day is cut to the month's length.
qv::TDateTime ConstruirFecha(std::uint16_t pWdAnio, std::int16_t pSmMes, std::uint16_t pWdDia);

std::uint16_t AnioDeFecha(qv::TDateTime pTDFecha);
std::uint16_t MesDeFecha(qv::TDateTime pTDFecha);
std::uint16_t DiaDeFecha(qv::TDateTime pTDFecha);

qv::TDateTime PrimerDiaDelMes(qv::TDateTime pTDFecha);
qv::TDateTime UltimoDiaDelMes(qv::TDateTime pTDFecha);

bool EsBisiesto(int pInAnio);
