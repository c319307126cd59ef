#pragma once

// The utility unit of the suite's forms: date arithmetic, the parameterised opening of
// datasets, and the form and data-control helpers. Each part has a header of its own.
#include "UtilQuorvaFechas.h"
#include "UtilQuorvaParametros.h"
#include "UtilQuorvaControles.h"
#include "UtilQuorvaConsultas.h"
