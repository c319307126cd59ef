/*
 * Calendar arithmetic on dates, where month and year steps keep the day when the target month has
 * it and cut it otherwise. SumaAFecha picks the unit; years and months are decoded and rebuilt by
 * ConstruirFecha, while days and weeks are added directly. The month limits build on these same
 * functions, and nothing is stored between calls.
 */
#include "module/UtilQuorva/UtilQuorvaFechas.h"

#include "toolkit/types/QvException.h"

using qv::TDateTime;

namespace {

QChar MayusculaAscii(QChar c) {
    if (c >= QChar('a') && c <= QChar('z')) {
        return QChar(c.unicode() - 'a' + 'A');
    }
    return c;
}

} // namespace

// Century years count only when divisible by 400: 2000 is a leap year, 1900 is not.
bool EsBisiesto(int pInAnio) {
    return pInAnio % 4 == 0 && (pInAnio % 100 != 0 || pInAnio % 400 == 0);
}

TDateTime ConstruirFecha(std::uint16_t pWdAnio, std::int16_t pSmMes, std::uint16_t pWdDia) {
    // The sign is taken once, so a month of 0 or below walks back and one above 12 walks on.
    const int signo = pSmMes > 0 ? 1 : -1;
    int mes = pSmMes;
    std::uint16_t anio = pWdAnio;
    // Month 14 of 2023 becomes month 2 of 2024, and month 0 of 2024 becomes month 12 of 2023.
    // Steps of 12 cannot jump over the range 1 to 12, so the loop ends.
    while (mes < 1 || mes > 12) {
        mes -= 12 * signo;
        anio = static_cast<std::uint16_t>(anio + signo);
    }
    std::uint16_t dia = pWdDia;
    // Must follow the month loop, since February's length depends on the final year. Only days up
    // to 31 are cut; others reach EncodeDate unchanged.
    if (mes == 2 && dia >= 29 && dia <= 31) {
        dia = EsBisiesto(anio) ? 29 : 28;
    } else if ((mes == 4 || mes == 6 || mes == 9 || mes == 11) && dia == 31) {
        dia = 30;
    }
    return TDateTime::EncodeDate(anio, mes, dia);
}

TDateTime SumaAFecha(std::int16_t pSmCantidad, QChar pChUnidad, TDateTime pTDFecha,
                     bool pBoSumarUnDia) {
    // The extra day comes before the unit: 31 January plus one day and one month gives 1 March.
    TDateTime fecha = pBoSumarUnDia ? pTDFecha.AddDays(1) : pTDFecha;
    const QChar unidad = MayusculaAscii(pChUnidad);
    if (unidad == 'A' || unidad == 'Y') {
        const auto d = fecha.DecodeDate();
        return ConstruirFecha(static_cast<std::uint16_t>(d.year + pSmCantidad),
                              static_cast<std::int16_t>(d.month), d.day);
    }
    if (unidad == 'M') {
        const auto d = fecha.DecodeDate();
        return ConstruirFecha(d.year, static_cast<std::int16_t>(d.month + pSmCantidad), d.day);
    }
    if (unidad == 'D') {
        return fecha.AddDays(pSmCantidad);
    }
    if (unidad == 'S') {
        // Computed in 32 bits, as 7 times 32767 is 229369 and would not fit in 16.
        const std::int32_t dias = 7 * static_cast<std::int32_t>(pSmCantidad);
        return fecha.AddDays(dias);
    }
    throw qv::Exception(QStringLiteral("Unidad de Tiempo inválida para la función SumaAFecha"));
}

std::uint16_t AnioDeFecha(TDateTime pTDFecha) {
    return pTDFecha.DecodeDate().year;
}

std::uint16_t MesDeFecha(TDateTime pTDFecha) {
    return pTDFecha.DecodeDate().month;
}

std::uint16_t DiaDeFecha(TDateTime pTDFecha) {
    return pTDFecha.DecodeDate().day;
}

TDateTime PrimerDiaDelMes(TDateTime pTDFecha) {
    const auto d = pTDFecha.DecodeDate();
    return TDateTime::EncodeDate(d.year, d.month, 1);
}

// For 31 January 2024 the step gives 29 February, its first day is 1 February, and one day back is
// 31 January.
TDateTime UltimoDiaDelMes(TDateTime pTDFecha) {
    // The month step cuts the day, so the intermediate date always lies in the next month.
    return PrimerDiaDelMes(SumaAFecha(1, 'm', pTDFecha, false)).AddDays(-1);
}
