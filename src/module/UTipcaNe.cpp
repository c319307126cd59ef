// The new-type dialog and what the three calendar-type dialogs share: their frame and the
// hand-over to the main form when one is done.

#include "module/UTipcaNe.h"

#include "module/DGnCalen.h"
#include "module/UGnCalen.h"
#include "module/UtilQuorva/UtilQuorvaConsultas.h"
#include "module/UtilQuorva/UtilQuorvaControles.h"

#include "toolkit/widgets/TApplication.h"
#include <QGuiApplication>
#include <QHideEvent>
#include <QScreen>

TFrmTipca* FrmTipca = nullptr;

namespace {

// The dialogs edit the rows of the data module's calendar-type dataset, so it must exist first,
// as the load creates it.
TDtmGnCalen& ModuloDeDatos() {
    if (DtmGnCalen == nullptr) {
        throw qv::Exception(QStringLiteral("Los diálogos de tipos de calendario necesitan el "
                                           "módulo de datos de Calendarios, que no está creado."));
    }
    return *DtmGnCalen;
}

TFrmGnCalen& FormaPrincipal() {
    if (FrmGnCalen == nullptr) {
        throw qv::Exception(QStringLiteral("El formulario principal de Calendarios no está "
                                           "creado; no hay lista de tipos que actualizar."));
    }
    return *FrmGnCalen;
}

void CentrarEnPantalla(QWidget& pVentana) {
    const QScreen* pantalla = QGuiApplication::primaryScreen();
    if (pantalla == nullptr) {
        return;
    }
    const QRect area = pantalla->availableGeometry();
    pVentana.move(area.center() - QPoint(pVentana.width() / 2, pVentana.height() / 2));
}

} // namespace

void PrepararDialogoDeTipos(qv::TForm& pFrmDialogo, int pInAncho, int pInAlto) {
    pFrmDialogo.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    pFrmDialogo.setFont(qv::TFont().ToQFont());
    pFrmDialogo.setFixedSize(pInAncho, pInAlto);
}

void TerminarEnFormaPrincipal(TTipoTrasDialogo pTipo, bool pBoLeerDeNuevo) {
    ModuloDeDatos();
    FormaPrincipal().TerminarDialogoDeTipos(pTipo, pBoLeerDeNuevo);
}

TFrmTipca::TFrmTipca(QWidget* parent) : qv::TForm(parent, QStringLiteral("FrmTipca")) {
    qv::TDataSource* fuente = ModuloDeDatos().DtsGnTipca;
    SetCaption(QStringLiteral("Añadir nuevo Tipo de Calendario"));
    PrepararDialogoDeTipos(*this, 330, 104);

    LblTipo = new qv::TLabel(this, QStringLiteral("LblTipo"));
    LblTipo->SetCaption(QStringLiteral("Tipo"));
    LblTipo->SetBounds(16, 12, 60, 14);
    DBEcod_tipc = new qv::TDBEdit(this, QStringLiteral("DBEcod_tipc"));
    DBEcod_tipc->SetBounds(16, 28, 65, 21);
    DBEcod_tipc->SetDataSource(fuente);
    DBEcod_tipc->SetDataField(QStringLiteral("cod_tipc"));

    LblNombre = new qv::TLabel(this, QStringLiteral("LblNombre"));
    LblNombre->SetCaption(QStringLiteral("Nombre"));
    LblNombre->SetBounds(96, 12, 120, 14);
    DBEnom_tipc = new qv::TDBEdit(this, QStringLiteral("DBEnom_tipc"));
    DBEnom_tipc->SetBounds(96, 28, 218, 21);
    // The column holds 30 characters; a longer name would only be refused by the server.
    DBEnom_tipc->setMaxLength(30);
    DBEnom_tipc->SetDataSource(fuente);
    DBEnom_tipc->SetDataField(QStringLiteral("nom_tipc"));

    BtBtnAceptar = new qv::TBitBtn(this, QStringLiteral("BtBtnAceptar"));
    BtBtnAceptar->SetCaption(QStringLiteral("&Aceptar"));
    BtBtnAceptar->SetBounds(148, 66, 80, 25);
    BtBtnAceptar->ModalResult = qv::mrOk;
    BtBtnAceptar->SetDefault(true);
    BtBtnAceptar->OnClick = [this](QObject* s) { BtBtnAceptarClick(s); };

    BtBtnCancelar = new qv::TBitBtn(this, QStringLiteral("BtBtnCancelar"));
    BtBtnCancelar->SetCaption(QStringLiteral("&Cancelar"));
    BtBtnCancelar->SetBounds(234, 66, 80, 25);
    BtBtnCancelar->ModalResult = qv::mrCancel;
    BtBtnCancelar->Cancel = true;
    BtBtnCancelar->OnClick = [this](QObject* s) { BtBtnCancelarClick(s); };

    KeyPreview = true;
    OnKeyPress = [this](QObject* s, QChar& k) { FormKeyPress(s, k); };
    OnShow = [this](QObject* s) { FormShow(s); };
    SetActiveControl(DBEnom_tipc);
    CentrarEnPantalla(*this);
}

void TFrmTipca::FormShow(QObject*) {
    try {
        ModuloDeDatos().QryGnTipca->Insert();
    } catch (...) {
        // Without a new row the edits would stand on a stored type and typing would rename
        // it, so the dialog closes at once and the error is shown.
        SetModalResult(qv::mrCancel);
        throw;
    }
}

void TFrmTipca::FormKeyPress(QObject* Sender, QChar& Key) {
    ProcesarTeclaFormulario(Sender, Key);
}

void TFrmTipca::BtBtnAceptarClick(QObject*) {
    TDtmGnCalen& dtm = ModuloDeDatos();
    if (dtm.QryGnTipca->State() == qv::dsInsert) {
        // What is stored is what the two edits show: a code the field refused when the user
        // left its edit stops the store here instead of storing the proposed one.
        dtm.QryGnTipcacod_tipc->SetAsString(DBEcod_tipc->text());
        dtm.QryGnTipcanom_tipc->SetAsString(DBEnom_tipc->text());
    }
    dtm.QryGnTipca->Post();
    TerminarEnFormaPrincipal(TTipoTrasDialogo::ElUltimo, true);
}

void TFrmTipca::BtBtnCancelarClick(QObject*) {
    TerminarEnFormaPrincipal(TTipoTrasDialogo::Ninguno, false);
}

// A new row that was not stored (Cancel, the close box, a store the server refused) goes with
// the dialog: left in insert mode, the next positioning of the dataset would store a half-typed
// type by surprise.
void TFrmTipca::hideEvent(QHideEvent* event) {
    qv::TForm::hideEvent(event);
    if (event->spontaneous() || DtmGnCalen == nullptr) {
        return;
    }
    if (DtmGnCalen->QryGnTipca->State() == qv::dsInsert) {
        DtmGnCalen->QryGnTipca->Cancel();
    }
}
