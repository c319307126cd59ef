// What the year page says and where it comes from: its heading and its holidays in words, and
// the year of a type read from the server. The drawing is UAnioPagina.cpp's.

#include "suite/CGnCalenAnio/UAnioPagina.h"

#include "suite/OQuorvaCliente/SDayFiles.h"
#include "suite/OQuorvaCliente/SWorkingDays.h"

using qv::calendar::DayKind;

// Both parts of the key come from the page itself, so a page must have IniTipc and CodigoTipo
// filled before it can be headed. The name is trimmed first, so leading blanks do not hide a name
// that starts with the word tested below, whatever its case.
QString TPaginaAnio::NombreDelCalendario(const TRcPaginaAnio& pPagina) {
    const QString nombre = pPagina.NombreTipo.trimmed();
    const QString clave = QStringLiteral("(%1 %2)").arg(pPagina.IniTipc).arg(pPagina.CodigoTipo);
    // A type named "CALENDARIO GENERAL" would read "Calendario CALENDARIO GENERAL".
    if (nombre.startsWith(QStringLiteral("calendario"), Qt::CaseInsensitive)) {
        // The two-argument form of arg fills both places in one pass, so a percent mark inside the
        // name is not taken for a place to fill.
        return QStringLiteral("%1 %2").arg(nombre, clave);
    }
    return QStringLiteral("Calendario %1 %2").arg(nombre, clave);
}

QString TPaginaAnio::Titulo(const TRcPaginaAnio& pPagina) {
    return QStringLiteral("%1 - %2").arg(NombreDelCalendario(pPagina)).arg(pPagina.Anio.year);
}

QStringList TPaginaAnio::Festivos(const TRcPaginaAnio& pPagina) {
    QStringList festivos;
    // Walking the months and then their days gives the date order without a sort.
    for (int mes = 1; mes <= 12; ++mes) {
        const auto& dias = pPagina.Anio.months.at(static_cast<std::size_t>(mes - 1));
        for (std::size_t d = 0; d < dias.size(); ++d) {
            if (dias[d].kind != DayKind::Festivo) {
                continue;
            }
            // Months and days are stored from 0 but dated from 1: the sixth entry of the first
            // month, d = 5, becomes 6 January.
            const QDate fecha(pPagina.Anio.year, mes, static_cast<int>(d) + 1);
            // The map is keyed by ISO text, so 6 January 2024 is looked up as 2024-01-06 and
            // printed as 06/01.
            const auto nombre = pPagina.NombresDeFestivos.find(fecha.toString(Qt::ISODate));
            festivos << QStringLiteral("%1 %2").arg(fecha.toString(QStringLiteral("dd/MM")),
                                                    nombre != pPagina.NombresDeFestivos.end()
                                                        ? nombre->second
                                                        : QStringLiteral("Festivo"));
        }
    }
    return festivos;
}

void LeerNombresDeFestivos(SDCOMConnection& pConexion, const SCalendarKey& pClave,
                           TRcPaginaAnio& pPagina) {
    // The count comes from the classified year, so LeerPaginaAnio has to fill the page before this
    // runs. With no holidays NombresDeFestivos is left as it was.
    if (pPagina.Anio.total.festivos == 0) {
        return;
    }
    SDayFiles archivos(pConexion, pClave);
    const int anio = pPagina.Anio.year;
    pPagina.NombresDeFestivos = archivos.HolidayNames(qv::TDateTime::EncodeDate(anio, 1, 1),
                                                      qv::TDateTime::EncodeDate(anio, 12, 31));
}

TRcPaginaAnio LeerPaginaAnio(SWorkingDays& pDias, int pInAnio) {
    const std::vector<SDayInfo> dias = pDias.Days(qv::TDateTime::EncodeDate(pInAnio, 1, 1),
                                                  qv::TDateTime::EncodeDate(pInAnio, 12, 31));
    std::vector<qv::calendar::KnownDay> conocidos;
    conocidos.reserve(dias.size());
    for (const SDayInfo& dia : dias) {
        const QDate fecha = dia.fecha.ToQDate();
        // Qt counts Julian days and sys_days counts from 1 January 1970, whose Julian day is
        // 2440588. For 2 January 1970 the subtraction gives 2440589 - 2440588 = 1.
        const std::chrono::sys_days dias1970{std::chrono::days{fecha.toJulianDay() - 2440588}};
        conocidos.push_back(
            {dias1970,
             {static_cast<char>(dia.tipDias.toLatin1()), static_cast<char>(dia.indLabo.toLatin1())},
             dia.stored});
    }
    // Usuario, Hora and NombresDeFestivos stay at their defaults here, besides the company.
    TRcPaginaAnio pagina;
    const SCalendarKey& clave = pDias.Key();
    pagina.IniTipc = clave.iniTipc;
    pagina.CodigoTipo = clave.codTipc;
    pagina.Anio = qv::calendar::ClassifyYear(
        pInAnio, qv::calendar::IsSeasonCalendar(clave.iniTipc.toStdString()), conocidos);
    pagina.NombreTipo = pDias.NomTipc();
    return pagina;
}
