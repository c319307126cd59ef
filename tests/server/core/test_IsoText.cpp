// The ISO texts the server writes for dates and stamps: fixed width, zeros first, at the edges
// of the four-digit years and of the day, and read back to the same value.
#include "server/core/common/IsoText.h"

#include <gtest/gtest.h>

using namespace qgn::server;

TEST(IsoText, DatesAndStampsAreFixedWidthAndReadBack) {
    struct Case {
        QDateTime at;
        const char* date;
        const char* stamp;
    };
    const Case cases[] = {
        {QDateTime(QDate(2024, 3, 1), QTime(0, 0, 0)), "2024-03-01", "2024-03-01 00:00:00"},
        {QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)), "1999-12-31", "1999-12-31 23:59:59"},
        {QDateTime(QDate(9999, 12, 31), QTime(9, 5, 7)), "9999-12-31", "9999-12-31 09:05:07"},
        {QDateTime(QDate(1, 1, 1), QTime(10, 0, 0)), "0001-01-01", "0001-01-01 10:00:00"},
        {QDateTime(QDate(2024, 2, 29), QTime(12, 30, 0)), "2024-02-29", "2024-02-29 12:30:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(iso::DateText(c.at.date()), c.date);
        EXPECT_EQ(iso::DateTimeText(c.at, ' '), c.stamp);
        QString withT = c.stamp;
        withT[10] = 'T';
        EXPECT_EQ(iso::DateTimeText(c.at, 'T'), withT);
        EXPECT_EQ(iso::ParseDate(iso::DateText(c.at.date())), c.at.date()) << c.date;
        EXPECT_EQ(iso::ParseDateTime(iso::DateTimeText(c.at, ' '), true), c.at) << c.stamp;
    }
    // Years beyond four digits keep the general form.
    EXPECT_EQ(iso::DateText(QDate(10000, 1, 2)), QDate(10000, 1, 2).toString("yyyy-MM-dd"));
}
