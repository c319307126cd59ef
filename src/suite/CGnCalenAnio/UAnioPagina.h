#pragma once

#include "suite/OQuorvaCliente/SWorkingDays.h"

#include "calendar/YearCounts.h"
#include <QDate>
#include <QDateTime>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>

class QPainter;

// What a page of the year shows: the company, the calendar type, its classified year and, on a
// printed page, who printed it and when.
struct TRcPaginaAnio {
    QString Empresa;
    QString NombreTipo;
    QString IniTipc;
    int CodigoTipo = 0;
    qv::calendar::YearClassification Anio;
    // The names of the year's holidays that have one, by day (YYYY-MM-DD).
    std::map<QString, QString> NombresDeFestivos;
    QString Usuario;
    QDateTime Hora;
};

// The year page: twelve months in four columns and three rows, the legend and the totals. The
// window, the printer and the PDF all draw it here, so a printed year is the year on screen.
// It is laid out on a sheet of kAncho x kAlto units, scaled into whatever area it is given
// with its proportions kept (those of a landscape A4 sheet).
class TPaginaAnio {
public:
    static constexpr double kAncho = 1120.0;
    static constexpr double kAlto = 790.0;

    // pBoImpresa adds the line of who printed it and when; pSeleccion frames that day.
    static void Dibujar(QPainter& pPintor, const QRectF& pDestino, const TRcPaginaAnio& pPagina,
                        bool pBoImpresa, const QDate& pSeleccion = {});
    // The day of the year under a point of the area the page was drawn into, if any.
    static std::optional<QDate> DiaEnPunto(const QRectF& pDestino, int pInAnio,
                                           const QPointF& pPunto);
    // Where a day's cell lands in the area the page is drawn into.
    static QRectF RectanguloDelDia(const QRectF& pDestino, const QDate& pFecha);
    // One landscape A4 page, text as text. Raises qv::Exception when the file cannot be written.
    static void EscribirPdf(const QString& pStRuta, const TRcPaginaAnio& pPagina);

    static QString NombreDelMes(int pInMes);
    // "Calendario GENERAL (BI 3) - 2024": what the page is about, in one line.
    static QString Titulo(const TRcPaginaAnio& pPagina);
    // The type as the page heads it: "Calendario GENERAL (BI 3)", or "CALENDARIO GENERAL (BI 1)"
    // for a name that already says it is a calendar.
    static QString NombreDelCalendario(const TRcPaginaAnio& pPagina);
    // The year's holidays in date order, "06/01 Reyes Magos", a day with no name as "Festivo".
    static QStringList Festivos(const TRcPaginaAnio& pPagina);
};

// The year of a calendar type in one ranged request of the working-day service: every day with
// its kind, flag and whether it is stored, classified and counted. The company is the caller's
// to fill in.
TRcPaginaAnio LeerPaginaAnio(SWorkingDays& pDias, int pInAnio);

class SDCOMConnection;

// The names of the page's holidays, read with the stored days' names (one more request) only
// when the year has holidays.
void LeerNombresDeFestivos(SDCOMConnection& pConexion, const SCalendarKey& pClave,
                           TRcPaginaAnio& pPagina);
