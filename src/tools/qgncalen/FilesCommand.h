#pragma once

#include "tools/qgncalen/CalenOptions.h"

#include "suite/OQuorvaCliente/SWorkingDays.h"

class SDCOMConnection;

// qgncalen export and import: a type's days to a CSV or iCalendar file, and a file's days
// previewed (and with --apply, written) through the application server. Raises qv::Exception
// with the message to show; returns the exit code otherwise.
int RunFiles(SDCOMConnection& connection, const CalenOptions& options, const SCalendarKey& key);
