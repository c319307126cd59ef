// The buttons of the calendar-type strip: each saves the pending days before its dialog opens;
// the new-type and delete dialogs leave the editor without a type, the rename dialog and the
// history keep the type and month shown, and the holidays dialog reads the shown month again
// once it wrote.

#include "module/UGnCalen.h"

#include "module/DGnCalen.h"
#include "module/UFestivos.h"
#include "module/UHistorial.h"
#include "module/UTipcaDe.h"
#include "module/UTipcaEd.h"
#include "module/UTipcaNe.h"

#include "calendar/DayClassification.h"

namespace {

template <class TDialogo> TDialogo& Dialogo(TDialogo* pFrmDialogo, const char* pChTitulo) {
    if (pFrmDialogo == nullptr) {
        throw qv::Exception(QStringLiteral("El diálogo \"%1\" no está creado; vuelva a cargar el "
                                           "módulo Calendarios.")
                                .arg(QString::fromUtf8(pChTitulo)));
    }
    return *pFrmDialogo;
}

} // namespace

void TFrmGnCalen::BtnNuevoTipcaClick(QObject*) {
    GrabarArregloDeDias();
    ActivarControlesDeFecha(false);
    LimpiarArregloDeDias();
    Dialogo(FrmTipca, "Añadir nuevo Tipo de Calendario").ShowModal();
}

void TFrmGnCalen::BtnEditarClick(QObject*) {
    GrabarArregloDeDias();
    Dialogo(FrmTipcaEdit, "Editar Tipos de Calendario").ShowModal();
    // A name changed and left by the close box is stored now, whether a type is shown or not.
    TerminarRenombreDeTipo();
    const int indice = QvCmbCdgTipca->ItemIndex();
    if (indice < 0) {
        return;
    }
    bool valido = false;
    const short codigo = QvCmbCdgTipca->Codigos().Get(indice).toShort(&valido, 10);
    if (!valido) {
        return;
    }
    DtmGnCalen->QryGnTipca->Locate(QStringLiteral("cod_tipc"),
                                   qv::Variant(static_cast<std::int16_t>(codigo)));
}

void TFrmGnCalen::BtnBorrarClick(QObject*) {
    GrabarArregloDeDias();
    ActivarControlesDeFecha(false);
    LimpiarArregloDeDias();
    Dialogo(FrmTipcaDel, "Borrar Tipo de Calendario").ShowModal();
}

void TFrmGnCalen::BtnFestivosClick(QObject*) {
    GrabarArregloDeDias();
    const TDtmGnCalen& dtm = *DtmGnCalen;
    const SCalendarKey tipo{dtm.QryGnTipcacod_empr->AsInteger(), dtm.QryGnTipcaini_tipc->AsString(),
                            dtm.QryGnTipcacod_tipc->AsInteger()};
    TFrmFestivos dialogo(this, *DCOMCnction, tipo, dtm.QryGnTipcanom_tipc->AsString().trimmed(),
                         SpnEdtYear->Value());
    dialogo.Cargar();
    if (dialogo.ShowModal() != qv::mrOk) {
        return;
    }
    ReleerMesMostrado();
}

void TFrmGnCalen::ReleerMesMostrado() {
    LimpiarArregloDeDias();
    FijarLimitesDelMes();
    try {
        LlenarArregloDeDias();
    } catch (...) {
        // As a failed change of month: the next change of the grid reads again.
        gSmYearAnt = 0;
        gSmMonthAnt = 0;
        RefrescarFechaGlobal();
        throw;
    }
    RefrescarFechaGlobal();
    DrwCalPrincipal->Repaint();
}

// The days just saved are in the history the window reads.
void TFrmGnCalen::BtnHistorialClick(QObject*) {
    GrabarArregloDeDias();
    TDtmGnCalen& dtm = *DtmGnCalen;
    TTipoDelHistorial tipo;
    tipo.Empresa = dtm.QryGnTipcacod_empr->AsInteger();
    tipo.IniTipc = dtm.QryGnTipcaini_tipc->AsString().trimmed();
    tipo.TipoCalendario = dtm.QryGnTipcacod_tipc->AsInteger();
    tipo.Nombre = dtm.QryGnTipcanom_tipc->AsString();
    tipo.Temporada = qv::calendar::IsSeasonCalendar(tipo.IniTipc.toStdString());
    tipo.Dia = DrwCalPrincipal->CalendarDate().ToQDate();
    if (DCOMCnction == nullptr) {
        throw qv::Exception(QStringLiteral("El historial necesita la conexión con el servidor, "
                                           "que no está abierta."));
    }
    auto ventana = qv::TForm::Create<TFrmHistorial>(*DCOMCnction, tipo, this);
    ventana->ShowModal();
    // A put-back from the window wrote days the grid shows.
    if (ventana->Escribio()) {
        ReleerMesMostrado();
    }
}
