#pragma once

#include "tools/qgncalen/CalenOptions.h"

#include "suite/CGnCalenAnio/UAnioPagina.h"
#include <QString>
#include <nlohmann/json.hpp>

class SDCOMConnection;

// qgncalen year: the days of each month and of the year by kind, read in one ranged request,
// as a table or JSON, and with --pdf the same page the year window prints.
TRcPaginaAnio ReadYearPage(SDCOMConnection& connection, const CalenOptions& options, int company);
nlohmann::json YearJson(const TRcPaginaAnio& page, int company);
QString YearTable(const TRcPaginaAnio& page, int company);
