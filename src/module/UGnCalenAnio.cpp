// "Año...": the pending days are saved, the year of the shown type opens in its window, and a
// day chosen there is shown in the month grid.

#include "module/UGnCalen.h"

#include "module/UAnio.h"

#include "suite/OQuorvaCliente/SDCOMConnection.h"

namespace {

// A company absent from the login list gives just its code, so the title text is never empty: 7
// gives "7", or "7 Name" when listed.
QString NombreDeEmpresa(const SDCOMConnection& pConexion, int pInEmpresa) {
    for (const SCompanyInfo& empresa : pConexion.LoginInfo().companies) {
        if (empresa.codEmpr == pInEmpresa) {
            return QStringLiteral("%1 %2").arg(pInEmpresa).arg(empresa.nomEmpr);
        }
    }
    return QString::number(pInEmpresa);
}

} // namespace

void TFrmGnCalen::BtnAnioClick(QObject*) {
    GrabarArregloDeDias();
    // LimpiarArregloDeDias leaves -1 in both codes and an empty IniTipc, and at load they are
    // zero, so a cleared or unfilled table stops here.
    if (gRcCabeza.Empresa <= 0 || gRcCabeza.TipoCalendario <= 0 || gRcCabeza.IniTipc.isEmpty()) {
        throw qv::Exception(
            QStringLiteral("Elija un tipo de calendario de la lista para ver su año."));
    }
    // The initials go between the two codes here, unlike the field order of TRcCabeza.
    const SCalendarKey clave{gRcCabeza.Empresa, gRcCabeza.IniTipc, gRcCabeza.TipoCalendario};
    auto frmAnio = qv::TForm::Create<TFrmAnio>(this);
    frmAnio->Preparar(*DCOMCnction, clave, NombreDeEmpresa(*DCOMCnction, clave.codEmpr), CodiUsua(),
                      DrwCalPrincipal->CalendarDate().ToQDate());
    if (frmAnio->ShowModal() != qv::mrOk || !frmAnio->FechaElegida().isValid()) {
        return;
    }
    // The date is copied out first because the reset below destroys the window that holds it.
    const QDate elegida = frmAnio->FechaElegida();
    frmAnio.reset();
    MostrarDia(qv::TDateTime::EncodeDate(elegida.year(), elegida.month(), elegida.day()));
}

// Moves the grid's date and repaints; it does not itself fill gArregloDeDias.
void TFrmGnCalen::MostrarDia(qv::TDateTime pTDFecha) {
    DrwCalPrincipal->SetCalendarDate(pTDFecha);
    DrwCalPrincipal->Repaint();
}
