#pragma once

// The utility unit of the suite's forms: date arithmetic, the parameterised opening of
// datasets, and the form and data-control helpers. Each part has a header of its own.
#include "module/UtilQuorva/UtilQuorvaConsultas.h"
#include "module/UtilQuorva/UtilQuorvaControles.h"
#include "module/UtilQuorva/UtilQuorvaFechas.h"
#include "module/UtilQuorva/UtilQuorvaParametros.h"
