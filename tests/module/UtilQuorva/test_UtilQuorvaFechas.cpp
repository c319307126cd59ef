/*
 * Checks the date helpers: adding days, weeks, months or years, building a date from parts that
 * may be out of range, and taking the first and last day of a month. The rule behind many rows is
 * that a day from 29 to 31 which the target month lacks is cut to that month's last day, while a
 * month outside 1 to 12 carries into the year. SumaAFecha adds its optional extra day before the
 * amount. The cases are mostly tables whose texts label a failure.
 */
#include "module/UtilQuorva/UtilQuorva.h"
#include "toolkit/types/QvException.h"

#include <gtest/gtest.h>

using qv::TDateTime;

namespace {
// Gives a date at midnight, which ToIso writes without a time part.
TDateTime D(int y, int m, int d) {
    return TDateTime::EncodeDate(y, m, d);
}
} // namespace

TEST(SumaAFecha, TablaDePasos) {
    // The unit letters are d for days, s for weeks, m for months and a or Y for years. The last
    // row fixes the order of the steps: 30 January with the flag becomes 31 January, and one month
    // later is cut to 29 February; adding the month first would end on 1 March.
    struct Row {
        const char* name;
        std::int16_t amount;
        char unit;
        TDateTime from;
        bool nextDay;
        TDateTime expected;
    } rows[] = {
        {"31 Jan 2024 + 1 month -> 29 Feb 2024", 1, 'm', D(2024, 1, 31), false, D(2024, 2, 29)},
        {"31 Jan 2023 + 1 month -> 28 Feb 2023", 1, 'M', D(2023, 1, 31), false, D(2023, 2, 28)},
        {"31 Jan 2100 + 1 month -> 28 Feb 2100", 1, 'm', D(2100, 1, 31), false, D(2100, 2, 28)},
        {"31 Mar + 1 month -> 30 Apr", 1, 'm', D(2024, 3, 31), false, D(2024, 4, 30)},
        {"31 May + 1 month -> 30 Jun", 1, 'm', D(2024, 5, 31), false, D(2024, 6, 30)},
        {"15 Jan 2024 - 1 month -> 15 Dec 2023", -1, 'm', D(2024, 1, 15), false, D(2023, 12, 15)},
        {"31 Jan 2024 - 12 months -> 31 Jan 2023", -12, 'm', D(2024, 1, 31), false, D(2023, 1, 31)},
        {"10 Mar 2024 - 25 months -> 10 Feb 2022", -25, 'M', D(2024, 3, 10), false, D(2022, 2, 10)},
        {"10 May 2024 + 13 months -> 10 Jun 2025", 13, 'm', D(2024, 5, 10), false, D(2025, 6, 10)},
        {"29 Feb 2024 + 1 year (a) -> 28 Feb 2025", 1, 'a', D(2024, 2, 29), false, D(2025, 2, 28)},
        {"29 Feb 2024 + 4 years (Y) -> 29 Feb 2028", 4, 'Y', D(2024, 2, 29), false, D(2028, 2, 29)},
        {"0 days with the flag -> next day", 0, 'D', D(2024, 12, 31), true, D(2025, 1, 1)},
        {"-3 days", -3, 'd', D(2024, 3, 1), false, D(2024, 2, 27)},
        {"1 week", 1, 's', D(2024, 12, 28), false, D(2025, 1, 4)},
        {"flag then month: 30 Jan + flag + 1 month -> 29 Feb", 1, 'm', D(2024, 1, 30), true,
         D(2024, 2, 29)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(SumaAFecha(r.amount, QChar(r.unit), r.from, r.nextDay).ToIso(),
                  r.expected.ToIso());
    }
}

// Days and weeks keep the time: 1 March 10:30 plus 2 weeks is 15 March 10:30. Months and years
// return a bare date, so a caller who needs the time must keep it.
TEST(SumaAFecha, DiasYSemanasConservanLaHoraMesesYAniosCaenAMedianoche) {
    const TDateTime at1030 = TDateTime::EncodeDateTime(2024, 3, 1, 10, 30, 0);
    EXPECT_EQ(SumaAFecha(2, 'S', at1030, false).ToIso(), "2024-03-15T10:30:00");
    EXPECT_EQ(SumaAFecha(1, 'D', at1030, false).ToIso(), "2024-03-02T10:30:00");
    EXPECT_EQ(SumaAFecha(1, 'm', at1030, false).ToIso(), "2024-04-01");
    EXPECT_EQ(SumaAFecha(1, 'a', at1030, false).ToIso(), "2025-03-01");
}

// Day zero is 30 December 1899, and before it the fraction still counts forward as time, so 29
// December 10:30 is -1.4375. Plain addition of 2 would give 0.5625, 30 December 13:30, instead of
// 31 December 10:30. The day and the time therefore have to be handled apart, also when the sum
// crosses zero backwards, as in the last row.
TEST(SumaAFecha, DiasSemanasYLaMarcaAntesDelDiaCeroConservanLaHora) {
    struct Row {
        const char* name;
        std::int16_t amount;
        char unit;
        TDateTime from;
        bool nextDay;
        const char* expected;
    } rows[] = {
        {"29 Dec 1899 10:30 + 2 D -> 31 Dec 10:30", 2, 'D',
         TDateTime::EncodeDateTime(1899, 12, 29, 10, 30, 0), false, "1899-12-31T10:30:00"},
        {"27 Dec 1899 10:30 + 1 S -> 3 Jan 1900 10:30", 1, 'S',
         TDateTime::EncodeDateTime(1899, 12, 27, 10, 30, 0), false, "1900-01-03T10:30:00"},
        {"flag on 30 Dec 1899 10:30 -> 31 Dec 10:30", 0, 'D', TDateTime(-0.4375), true,
         "1899-12-31T10:30:00"},
        {"flag on 29 Dec 1899 10:30 -> 30 Dec 10:30", 0, 'd',
         TDateTime::EncodeDateTime(1899, 12, 29, 10, 30, 0), true, "1899-12-30T10:30:00"},
        {"1 Jan 1900 10:30 - 1 S -> 25 Dec 1899 10:30", -1, 's',
         TDateTime::EncodeDateTime(1900, 1, 1, 10, 30, 0), false, "1899-12-25T10:30:00"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(SumaAFecha(r.amount, QChar(r.unit), r.from, r.nextDay).ToIso().toStdString(),
                  r.expected);
    }
}

TEST(SumaAFecha, UnaUnidadDesconocidaLanzaElMensaje) {
    // W is refused although weeks exist, because their letter is s.
    for (char unit : {'x', 'W', ' ', '1'}) {
        try {
            SumaAFecha(1, QChar(unit), D(2024, 1, 1), false);
            // Reports the unit and lets the loop go on with the others.
            ADD_FAILURE() << "no error for unit " << unit;
        } catch (const qv::Exception& e) {
            EXPECT_EQ(e.Message(), "Unidad de Tiempo inválida para la función SumaAFecha");
        }
    }
    // Only a to z are upper-cased: an accented letter is no unit.
    EXPECT_THROW(SumaAFecha(1, QChar(0x00E1), D(2024, 1, 1), false), qv::Exception);
}

// Month 0 is December of the year before, so -11 is January of that same year and -12 the December
// before it; 25 is 24 + 1, January two years on. The day is cut against the resulting month and
// year.
TEST(ConstruirFecha, UnMesFueraDeRangoPasaAlAnio) {
    struct Row {
        const char* name;
        std::uint16_t y;
        std::int16_t m;
        std::uint16_t d;
        TDateTime expected;
    } rows[] = {
        {"month 13 -> January next year", 2024, 13, 5, D(2025, 1, 5)},
        {"month 0 -> December previous year", 2024, 0, 31, D(2023, 12, 31)},
        {"month -11 -> January previous year", 2024, -11, 1, D(2023, 1, 1)},
        {"month -12 -> December two years back", 2024, -12, 1, D(2022, 12, 1)},
        {"month 25 -> January two years on", 2024, 25, 1, D(2026, 1, 1)},
        {"day 31 in September -> 30", 2024, 9, 31, D(2024, 9, 30)},
        {"day 30 in February of a leap year -> 29", 2024, 2, 30, D(2024, 2, 29)},
        {"day 29 in February 1900 -> 28", 1900, 2, 29, D(1900, 2, 28)},
        {"day 29 in February 2000 stays", 2000, 2, 29, D(2000, 2, 29)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ConstruirFecha(r.y, r.m, r.d).ToIso(), r.expected.ToIso());
    }
    // Day 0 is an error and not the last day of the month before: months carry over, days do not.
    EXPECT_THROW(ConstruirFecha(2024, 1, 0), qv::EConvertError);
    // Only days 29 to 31 are cut: a day February can never have fails as in any other month.
    EXPECT_THROW(ConstruirFecha(2024, 2, 40), qv::EConvertError);
    EXPECT_THROW(ConstruirFecha(2023, 2, 32), qv::EConvertError);
    EXPECT_THROW(ConstruirFecha(2024, 4, 40), qv::EConvertError);
    // Month 13 of 9999 would be January 10000, beyond the last year a date can hold.
    EXPECT_THROW(ConstruirFecha(9999, 13, 1), qv::EConvertError);
}

TEST(FechasDelMes, PrimerYUltimoDiaYSusPartes) {
    // Every starting day of February must lead to the same end: 29 in 2024, but 28 in 2100, a
    // century year that 400 does not divide.
    for (int day = 1; day <= 29; ++day) {
        EXPECT_EQ(UltimoDiaDelMes(D(2024, 2, day)), D(2024, 2, 29));
    }
    for (int day = 1; day <= 28; ++day) {
        EXPECT_EQ(UltimoDiaDelMes(D(2100, 2, day)), D(2100, 2, 28));
    }
    EXPECT_EQ(UltimoDiaDelMes(D(2024, 12, 31)), D(2024, 12, 31));
    EXPECT_EQ(UltimoDiaDelMes(D(2024, 1, 31)), D(2024, 1, 31));
    // The time of the argument is dropped: noon on 10 April gives 30 April at midnight.
    EXPECT_EQ(UltimoDiaDelMes(TDateTime::EncodeDateTime(2024, 4, 10, 12, 0, 0)), D(2024, 4, 30));
    EXPECT_EQ(PrimerDiaDelMes(TDateTime::EncodeDateTime(2024, 4, 10, 12, 0, 0)), D(2024, 4, 1));
    // At 23:00 the day must still be 9; rounding the fraction up would give 10.
    const TDateTime t = TDateTime::EncodeDateTime(2024, 7, 9, 23, 0, 0);
    EXPECT_EQ(AnioDeFecha(t), 2024);
    EXPECT_EQ(MesDeFecha(t), 7);
    EXPECT_EQ(DiaDeFecha(t), 9);
    EXPECT_TRUE(EsBisiesto(2000));
    EXPECT_FALSE(EsBisiesto(1900));
    EXPECT_TRUE(EsBisiesto(2024));
    EXPECT_FALSE(EsBisiesto(2023));
}
