// Where a day got its classification: the grid's tooltips and the text of the history window.

#include "module/UExplicacion.h"

#include "module/UGnCalenMes.h"
#include "module/UHistorial.h"

#include "calendar/DayClassification.h"
#include "suite/OQuorvaCliente/SDCOMConnection.h"
#include "suite/OQuorvaOPR/Drawcale.h"
#include <QHelpEvent>
#include <QStringList>
#include <QToolTip>
#include <exception>

using nlohmann::json;

namespace {

// Null, a number or any other value that is not a string gives an empty text, so the lines below
// can be put together without testing the kind of each member.
QString Texto(const json& pValor) {
    return pValor.is_string() ? QString::fromStdString(pValor.get<std::string>()) : QString();
}

// A text that does not parse as an ISO date and time is shown as it came, so nothing the server
// sent is lost. "2027-01-02T09:05:00" becomes "02/01/2027 09:05"; a time with a zone mark is
// printed in that zone, since nothing here converts it to local time.
QString Momento(const json& pValor) {
    const QDateTime momento = QDateTime::fromString(Texto(pValor), Qt::ISODate);
    return momento.isValid() ? momento.toString(QStringLiteral("dd/MM/yyyy HH:mm")) : Texto(pValor);
}

QString LineaDeCambio(const json& pCambio) {
    return QStringLiteral("%1 — %2").arg(Momento(pCambio["at"]), Texto(pCambio["text"]));
}

// The cell under a point of the grid, as its column and row; none outside the cells.
std::optional<QPoint> CeldaEn(const TDrawCalendar& pGrid, const QPoint& pPunto) {
    // The search starts at row 1, so a point over row 0 counts as outside the cells.
    for (int fila = 1; fila < drawcale::kFilas; ++fila) {
        for (int columna = 0; columna < drawcale::kColumnas; ++columna) {
            if (pGrid.CellRect(columna, fila).contains(pPunto)) {
                return QPoint(columna, fila);
            }
        }
    }
    return std::nullopt;
}

} // namespace

// Nothing is caught here: a failed call reaches the caller as an exception, which LineaDelDia
// turns into the text of the tooltip.
json PedirExplicacion(SDCOMConnection& pConexion, const TDiaAExplicar& pDia) {
    return pConexion.Call("POST", "/v1/history/explain",
                          {{"cod_empr", pDia.Empresa},
                           {"ini_tipc", pDia.IniTipc.trimmed().toStdString()},
                           {"cod_tipc", pDia.TipoCalendario},
                           {"date", pDia.Dia.toString(Qt::ISODate).toStdString()}});
}

QString LineaDeExplicacion(const json& pExplicacion) {
    return Texto(pExplicacion["summary"]);
}

QString TextoDeExplicacion(const json& pExplicacion) {
    QStringList lineas;
    const QDate dia = QDate::fromString(Texto(pExplicacion["date"]), Qt::ISODate);
    lineas << QStringLiteral("%1: %2").arg(dia.toString(QStringLiteral("dd/MM/yyyy")),
                                           LineaDeExplicacion(pExplicacion));
    // The default rule is read only when no stored record came, so exactly one of the two lines is
    // written.
    const json& guardado = pExplicacion["stored"];
    if (guardado.is_object()) {
        lineas << QStringLiteral("Guardado: %1/%2, por %3 el %4")
                      .arg(Texto(guardado["tip_dias"]), Texto(guardado["ind_labo"]),
                           Texto(guardado["act_usua"]), Momento(guardado["act_hora"]));
    } else {
        lineas << QStringLiteral("Sin guardar: vale lo de %1.")
                      .arg(Texto(pExplicacion["default"]["rule"]));
    }
    for (const json& aviso : pExplicacion["notes"]) {
        lineas << QStringLiteral("Aviso: %1.").arg(Texto(aviso));
    }
    // With no last change the text ends here, and the earlier changes are not looked at.
    const json& ultimo = pExplicacion["last_change"];
    if (ultimo.is_null()) {
        lineas << QStringLiteral("No hay cambios registrados de este día.");
        return lineas.join(u'\n');
    }
    lineas << QStringLiteral("Último cambio: %1").arg(LineaDeCambio(ultimo));
    if (!pExplicacion["earlier"].empty()) {
        lineas << QStringLiteral("Antes, el más reciente primero:");
        for (const json& cambio : pExplicacion["earlier"]) {
            lineas << QStringLiteral("  %1").arg(LineaDeCambio(cambio));
        }
    }
    // A missing member counts as false, so the closing line appears only when the server says that
    // more changes exist.
    if (pExplicacion.value("more_earlier", false)) {
        lineas << QStringLiteral("  (hay cambios más antiguos en la lista)");
    }
    return lineas.join(u'\n');
}

// The grid is the parent as well as the watched object, so Qt deletes this filter along with it
// and m_grid is not left pointing at a grid long gone.
TExplicacionesDelMes::TExplicacionesDelMes(TDrawCalendar& pGrid, SDCOMConnection* pConexion)
    : QObject(&pGrid), m_grid(pGrid), m_conexion(pConexion) {
    m_grid.installEventFilter(this);
}

// m_mes may stay as it is: with the map empty, the next tooltip of the same month asks the server
// again.
void TExplicacionesDelMes::Olvidar() {
    m_lineas.clear();
}

// The order of the checks matters: an unsaved change wins over a kept line, and kept lines are
// still shown without a connection. pInDia indexes gArregloDeDias unchecked, so the caller must
// pass a day of the loaded month, as MostrarAyuda does.
QString TExplicacionesDelMes::LineaDelDia(int pInDia) {
    const TRcIndicadores& indicadores = gArregloDeDias[pInDia];
    const bool temporada =
        qv::calendar::IsSeasonCalendar(gRcCabeza.IniTipc.trimmed().toStdString());
    if (indicadores.Modificado && !indicadores.Predeterminado) {
        return QStringLiteral("%1 — cambio sin guardar")
            .arg(NombreDeClaseDeDia(indicadores.TipoDia, indicadores.Laborable, temporada));
    }
    const TDiaAExplicar mes{gRcCabeza.Empresa, gRcCabeza.IniTipc, gRcCabeza.TipoCalendario,
                            gTDPrimerDia.ToQDate()};
    // The map is keyed by the day number alone, so the kept lines must go when the type or month
    // differs; otherwise day 5 of January would answer for day 5 of February.
    if (mes.Empresa != m_mes.Empresa || mes.IniTipc != m_mes.IniTipc ||
        mes.TipoCalendario != m_mes.TipoCalendario || mes.Dia != m_mes.Dia) {
        Olvidar();
        m_mes = mes;
    }
    if (const auto guardada = m_lineas.find(pInDia); guardada != m_lineas.end()) {
        return guardada->second;
    }
    if (m_conexion == nullptr) {
        return QStringLiteral("No se puede saber de dónde viene el día: la conexión con el "
                              "servidor no está abierta.");
    }
    TDiaAExplicar dia = mes;
    dia.Dia = indicadores.Fecha.ToQDate();
    // Counted before the call, so a request that fails is counted too.
    ++m_pedidas;
    try {
        const QString linea = LineaDeExplicacion(PedirExplicacion(*m_conexion, dia));
        m_lineas.emplace(pInDia, linea);
        return linea;
    } catch (const std::exception& error) {
        return QStringLiteral("No se pudo saber de dónde viene el día: %1")
            .arg(QString::fromUtf8(error.what()));
    }
}

bool TExplicacionesDelMes::eventFilter(QObject* pObjeto, QEvent* pEvento) {
    if (pObjeto != &m_grid || pEvento->type() != QEvent::ToolTip) {
        return false;
    }
    return MostrarAyuda(*static_cast<QHelpEvent*>(pEvento));
}

// Both ways out return true, so the grid itself never handles a tooltip event.
bool TExplicacionesDelMes::MostrarAyuda(QHelpEvent& pEvento) {
    const std::optional<QPoint> celda = CeldaEn(m_grid, pEvento.pos());
    const QDate mostrada = m_grid.CalendarDate().ToQDate();
    const int dia = celda ? drawcale::DiaDeCelda(mostrada.year(), mostrada.month(),
                                                 m_grid.StartOfWeek, celda->x(), celda->y())
                          : 0;
    // Only a day of the month the table holds: the grid may show another for a moment while
    // its change handler reads the new one.
    if (dia <= 0 || gRcCabeza.TipoCalendario <= 0 ||
        gTDPrimerDia.ToQDate().month() != mostrada.month() ||
        gTDPrimerDia.ToQDate().year() != mostrada.year() || dia > gSmDiasMes) {
        // Takes away the tooltip of the cell the mouse was over before.
        QToolTip::hideText();
        pEvento.ignore();
        return true;
    }
    // A day above 0 implies that a cell was found, so celda can be read here. The cell's rectangle
    // makes Qt hide the tooltip once the mouse leaves it.
    QToolTip::showText(pEvento.globalPos(), LineaDelDia(dia), &m_grid,
                       m_grid.CellRect(celda->x(), celda->y()));
    return true;
}
