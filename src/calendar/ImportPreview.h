#pragma once

#include "calendar/DayClassification.h"
#include "calendar/HolidayPreview.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv::calendar {

// A day a file proposes for a calendar type.
struct IncomingDay {
    std::chrono::sys_days date;
    DayClass proposed;
    std::string name;
};

struct ImportRow {
    std::chrono::sys_days date;
    DayClass proposed;
    std::string name;
    std::optional<DayClass> stored;
    PreviewStatus status;
};

// The statuses of the holiday preview for the days of a file: "nuevo" with no stored row, "sin
// cambio" when the stored row already says the same, "manual" when the stored row was set by
// hand, "cambia" otherwise. A row set by hand is one that differs from its weekday default and
// that no generation of holidays wrote as it stands: a day still at its default holds no one's
// decision, so the file may change it freely.
std::vector<ImportRow> PreviewImport(const std::vector<IncomingDay>& incoming,
                                     const std::map<std::chrono::sys_days, DayClass>& stored,
                                     const std::map<std::chrono::sys_days, GeneratedMark>& marks,
                                     bool seasonCalendar);

// Whether an import writes the row: new and changed rows, and manual ones the user checked.
bool ImportWrites(const ImportRow& row, bool checked);

} // namespace qv::calendar
