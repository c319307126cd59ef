// The calendar-type selector: the company's types in the combo, the load of the chosen type at
// the server's date, the company switch, and the type the form starts on.

#include "module/UGnCalen.h"

#include "module/DGnCalen.h"
#include "module/UtilQuorva/UtilQuorvaConsultas.h"

#include "suite/OQuorvaCliente/SDCOMConnection.h"
#include "toolkit/widgets/TApplication.h"
#include "toolkit/widgets/TDialogs.h"

namespace {

// Text that is not a decimal number, or does not fit 16 bits such as "40000", raises
// EConvertError, which QvCmbCdgTipcaChange turns into a message.
std::int16_t CodigoDeTexto(const QString& pStCodigo) {
    bool valido = false;
    const short codigo = pStCodigo.toShort(&valido, 10);
    if (!valido) {
        throw qv::EConvertError(
            QStringLiteral("'%1' no es un código de tipo de calendario válido").arg(pStCodigo));
    }
    return static_cast<std::int16_t>(codigo);
}

} // namespace

// Names and codes are added in step, so one index serves both lists. The loop leaves the dataset
// at its end and the selector on no entry; a later Locate must bring the wanted row back.
void TFrmGnCalen::LLenarQvCmbCdgTipca() {
    SClientDataSet& tipca = *DtmGnCalen->QryGnTipca;
    if (!tipca.Active()) {
        return;
    }
    tipca.First();
    QvCmbCdgTipca->Items().Clear();
    QvCmbCdgTipca->Codigos().Clear();
    while (!tipca.Eof()) {
        QvCmbCdgTipca->Items().Add(DtmGnCalen->QryGnTipcanom_tipc->AsString());
        QvCmbCdgTipca->Codigos().Add(QString::number(DtmGnCalen->QryGnTipcacod_tipc->AsInteger()));
        tipca.Next();
    }
    QvCmbCdgTipca->SetItemIndex(-1);
}

// Every selection loads the type, even the one already shown: the company switch and the
// dialogs leave the table cleared, and only a load fills it again.
void TFrmGnCalen::QvCmbCdgTipcaChange(QObject*) {
    gSmYearAnt = 0;
    gSmMonthAnt = 0;
    const int indice = QvCmbCdgTipca->ItemIndex();
    if (indice < 0) {
        throw qv::Exception(QStringLiteral("Elija un tipo de calendario de la lista."));
    }
    try {
        CargarTipoDeCalendario(CodigoDeTexto(QvCmbCdgTipca->Codigos().Get(indice)));
    } catch (const qv::EConvertError&) {
        // A code that is not a number only hides the date controls; the selection says
        // nothing, and the table and datasets stay as they were.
        ActivarControlesDeFecha(false);
    }
}

// The previous type's days are saved first, while QryGnCalen still holds its rows and gRcCabeza
// its codes. Clearing then sets those codes to -1, so the save inside DrwCalPrincipalChange
// returns without writing.
void TFrmGnCalen::CargarTipoDeCalendario(std::int16_t pSmCodigo) {
    GrabarArregloDeDias();
    LimpiarArregloDeDias();
    TDtmGnCalen& dtm = *DtmGnCalen;
    // Locate also moves QryGnTipca to the chosen row, from which LlenarArregloDeDias takes the
    // company and type.
    if (!dtm.QryGnTipca->Locate(QStringLiteral("cod_tipc"), qv::Variant(pSmCodigo))) {
        qv::ShowMessage(QStringLiteral("Imposible localizar el Código de Tipo de Calendario = ") +
                        QString::number(pSmCodigo));
        ActivarControlesDeFecha(false);
        return;
    }
    AbrirConsultaConParametros(
        *dtm.QryGnCalen,
        {qv::Variant(static_cast<std::int32_t>(dtm.QryGnTipcacod_empr->AsInteger())),
         qv::Variant(dtm.QryGnTipcaini_tipc->AsString()), qv::Variant(pSmCodigo)});
    // The server's date decides the starting month, not the workstation's clock.
    const qv::TDateTime hoy = DCOMCnction->BuscarFechaServidor().ToDateTime().DatePart();
    DrwCalPrincipal->SetCalendarDate(hoy);
    DrwCalPrincipal->Repaint();
    ActivarControlesDeFecha(true);
}

void TFrmGnCalen::cmbEmpresaChange(QObject* Sender) {
    TFrmFormaProcesos::cmbEmpresaChange(Sender);
    // The save takes the company from gRcCabeza, filled along with the month, so the days still go
    // to the company they were read for.
    GrabarArregloDeDias();
    LimpiarArregloDeDias();
    AbrirConsultaConParametros(
        *DtmGnCalen->QryGnTipca,
        {qv::Variant(static_cast<std::int32_t>(qv::Application().Tag)), qv::Variant(gStIniTipc)});
    LLenarQvCmbCdgTipca();
    ActivarControlesDeFecha(false);
}

// Ninguno leaves the selector empty, ElMismo puts it back on its entry without loading, and
// ElUltimo loads the last entry of the list.
void TFrmGnCalen::TerminarDialogoDeTipos(TTipoTrasDialogo pTipo, bool pBoLeerDeNuevo) {
    // The refill leaves the selector on no entry: the one it stood on is taken first.
    const int anterior = QvCmbCdgTipca->ItemIndex();
    if (pBoLeerDeNuevo) {
        AbrirConsultaConParametros(*DtmGnCalen->QryGnTipca,
                                   {qv::Variant(static_cast<std::int32_t>(qv::Application().Tag)),
                                    qv::Variant(gStIniTipc)});
        LLenarQvCmbCdgTipca();
    }
    switch (pTipo) {
    case TTipoTrasDialogo::Ninguno:
        QvCmbCdgTipca->SetItemIndex(-1);
        return;
    case TTipoTrasDialogo::ElMismo:
        QvCmbCdgTipca->SetItemIndex(anterior);
        return;
    case TTipoTrasDialogo::ElUltimo:
        QvCmbCdgTipca->SetItemIndex(QvCmbCdgTipca->Items().Count() - 1);
        // With an empty list the index is -1 and this call throws, asking for a type.
        QvCmbCdgTipcaChange(this);
        // If the load already built the month, this only sets the limits again; if not, the zeroed
        // year makes it build the month now.
        DrwCalPrincipalChange(this);
        return;
    }
}

// Starts on the type of the current QryQBE row. With no row, or a code missing from the list, the
// selector stays as it was and nothing is loaded.
void TFrmGnCalen::SeleccionarTipoInicial(QObject* Sender) {
    const SClientDataSet& qbe = *DtmGnCalen->QryQBE;
    if (!qbe.Active() || qbe.IsEmpty()) {
        return;
    }
    // Formatted as LLenarQvCmbCdgTipca formats the codes, since IndexOf compares text.
    const QString codigo = QString::number(DtmGnCalen->QryQBEcod_tipc->AsInteger());
    const int indice = QvCmbCdgTipca->Codigos().IndexOf(codigo);
    if (indice < 0) {
        return;
    }
    QvCmbCdgTipca->SetItemIndex(indice);
    QvCmbCdgTipcaChange(Sender);
}
