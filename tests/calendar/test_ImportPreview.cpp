// The statuses an import shows before it writes, and which rows it then writes.
#include "calendar/ImportPreview.h"

#include <gtest/gtest.h>

using namespace qv::calendar;
using namespace std::chrono;

namespace {

// Thursday 1 May 2025: a working day by default.
const sys_days kThursday{2025y / May / 1};
// The flag is the second letter. kHoliday and kRest share "N" and differ only in type, so a status
// depends on the pair and not on the flag alone.
const DayClass kHoliday{'F', 'N'};
const DayClass kWorking{'H', 'S'};
const DayClass kRest{'D', 'N'};

struct Case {
    const char* name;
    std::optional<DayClass> stored;
    std::optional<DayClass> generated; // what a generation of holidays wrote there
    DayClass proposed;
    PreviewStatus status;
    // Whether the row is written when the user has not agreed to overwrite days set by hand.
    bool writesUnchecked;
};

// Two outcomes differ from PreviewYear: a stored day equal to the proposal is SinCambio even
// without a mark, and an unmarked weekday default is Cambia, not Nuevo.
TEST(PreviewImport, StatusOfEachDay) {
    const Case cases[] = {
        {"no stored row", std::nullopt, std::nullopt, kHoliday, PreviewStatus::Nuevo, true},
        {"stored as the file says", kHoliday, std::nullopt, kHoliday, PreviewStatus::SinCambio,
         false},
        {"stored at its weekday default", kWorking, std::nullopt, kHoliday, PreviewStatus::Cambia,
         true},
        {"set by hand away from the default", kRest, std::nullopt, kHoliday, PreviewStatus::Manual,
         false},
        {"as a generation wrote it", kRest, kRest, kHoliday, PreviewStatus::Cambia, true},
        {"changed since its generation", kRest, kHoliday, kWorking, PreviewStatus::Manual, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<sys_days, DayClass> stored;
        std::map<sys_days, GeneratedMark> marks;
        if (c.stored) {
            stored[kThursday] = *c.stored;
        }
        if (c.generated) {
            marks[kThursday] = {{"es-1mayo"}, *c.generated};
        }
        const auto rows = PreviewImport({{kThursday, c.proposed, "Fiesta"}}, stored, marks, false);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(StatusText(rows[0].status), StatusText(c.status));
        EXPECT_EQ(rows[0].stored, c.stored);
        EXPECT_EQ(ImportWrites(rows[0], false), c.writesUnchecked);
        // The second argument lets Manual rows through and changes nothing else: a SinCambio row
        // is still not written.
        EXPECT_EQ(ImportWrites(rows[0], true),
                  c.writesUnchecked || c.status == PreviewStatus::Manual);
    }
}

TEST(PreviewImport, ASeasonCalendarsDefaultIsNotAWorkingDay) {
    // On a season calendar a weekday defaults to H/N: a stored H/S there was set by hand.
    const auto rows = PreviewImport({{kThursday, kHoliday, ""}}, {{kThursday, kWorking}}, {}, true);
    EXPECT_EQ(rows[0].status, PreviewStatus::Manual);
    // The same day stored as H/N matches the season default, so it does not count as set by hand
    // and the import may replace it.
    const auto plain =
        PreviewImport({{kThursday, kHoliday, ""}}, {{kThursday, {'H', 'N'}}}, {}, true);
    EXPECT_EQ(plain[0].status, PreviewStatus::Cambia);
}

} // namespace
