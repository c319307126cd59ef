/*
 * Rates each day of an incoming file against the stored calendar and decides which of the
 * resulting rows an import writes. PreviewImport gives one row per incoming day, in the order
 * received, and ImportWrites then combines a row's status with the user's tick.
 */
#include "calendar/ImportPreview.h"

namespace qv::calendar {

std::vector<ImportRow> PreviewImport(const std::vector<IncomingDay>& incoming,
                                     const std::map<std::chrono::sys_days, DayClass>& stored,
                                     const std::map<std::chrono::sys_days, GeneratedMark>& marks,
                                     bool seasonCalendar) {
    std::vector<ImportRow> rows;
    rows.reserve(incoming.size());
    for (const IncomingDay& day : incoming) {
        ImportRow row{day.date, day.proposed, day.name, std::nullopt, PreviewStatus::Nuevo};
        const auto now = stored.find(day.date);
        // With no stored row the day is new whatever the marks say.
        if (now == stored.end()) {
            rows.push_back(std::move(row));
            continue;
        }
        row.stored = now->second;
        const auto mark = marks.find(day.date);
        // A mark vouches for the day only while the stored value is still the one it wrote.
        const bool generated = mark != marks.end() && mark->second.written == now->second;
        const bool byHand = now->second != DefaultDayClass(day.date, seasonCalendar) && !generated;
        // Equality is tested before byHand, so a day set by hand that the file agrees with is "sin
        // cambio". The holiday preview does the reverse and reports such a day as manual.
        if (now->second == day.proposed) {
            row.status = PreviewStatus::SinCambio;
        } else if (byHand) {
            row.status = PreviewStatus::Manual;
        } else {
            row.status = PreviewStatus::Cambia;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

bool ImportWrites(const ImportRow& row, bool checked) {
    switch (row.status) {
    case PreviewStatus::Nuevo:
    case PreviewStatus::Cambia:
        return true;
    // The tick counts only here; for the other statuses it is ignored.
    case PreviewStatus::Manual:
        return checked;
    case PreviewStatus::SinCambio:
    case PreviewStatus::SujetoADecreto:
        return false;
    }
    return false;
}

} // namespace qv::calendar
