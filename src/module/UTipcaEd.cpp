// The rename dialog of calendar types.

#include "module/UTipcaEd.h"

#include "module/DGnCalen.h"
#include "module/UGnCalen.h"
#include "module/UTipcaNe.h"
#include "module/UtilQuorva/UtilQuorvaControles.h"

TFrmTipcaEdit* FrmTipcaEdit = nullptr;

namespace {

// Hints go by button position, so all ten are listed although the navigator shows three; those use
// the seventh to ninth: "Editar", "Grabar" and "Descartar".
const QStringList kSlPistasDelNavegador = {
    QStringLiteral("Primero"),   QStringLiteral("Anterior"), QStringLiteral("Siguiente"),
    QStringLiteral("Ultimo"),    QStringLiteral("Añadir"),   QStringLiteral("Borrar"),
    QStringLiteral("Editar"),    QStringLiteral("Grabar"),   QStringLiteral("Descartar"),
    QStringLiteral("Refrescar"),
};

TDtmGnCalen& ModuloDeDatos() {
    if (DtmGnCalen == nullptr) {
        throw qv::Exception(QStringLiteral("El diálogo de renombrar tipos de calendario necesita "
                                           "el módulo de datos de Calendarios, que no está "
                                           "creado."));
    }
    return *DtmGnCalen;
}

// Can be asked without a data module, which counts as nothing pending. Only dsEdit qualifies: a
// row being inserted by the new-type dialog is in dsInsert and is left alone.
bool HayRenombrePendiente() {
    return DtmGnCalen != nullptr && DtmGnCalen->QryGnTipca->State() == qv::dsEdit;
}

} // namespace

void TerminarRenombreDeTipo() {
    if (!HayRenombrePendiente()) {
        return;
    }
    SClientDataSet& tipca = *DtmGnCalen->QryGnTipca;
    try {
        // Posts the row if it was modified and cancels the edit if it was not; either way the
        // dataset is back in browse mode.
        tipca.CheckBrowseMode();
    } catch (...) {
        // Cancel must run before the rethrow: it restores the stored name and leaves edit mode,
        // while the caller still receives the original error.
        tipca.Cancel();
        throw;
    }
}

TFrmTipcaEdit::TFrmTipcaEdit(QWidget* parent) : qv::TForm(parent, QStringLiteral("FrmTipcaEdit")) {
    qv::TDataSource* fuente = ModuloDeDatos().DtsGnTipca;
    SetCaption(QStringLiteral("Editar Tipos de Calendario"));
    PrepararDialogoDeTipos(*this, 330, 222);

    LblCodigo = new qv::TLabel(this, QStringLiteral("LblCodigo"));
    LblCodigo->SetCaption(QStringLiteral("Código"));
    LblCodigo->SetBounds(14, 8, 60, 14);
    LblNombre = new qv::TLabel(this, QStringLiteral("LblNombre"));
    LblNombre->SetCaption(QStringLiteral("Nombre"));
    LblNombre->SetBounds(80, 8, 120, 14);

    DBCtrlGrid1 = new qv::TDBCtrlGrid(this, QStringLiteral("DBCtrlGrid1"));
    // Five rows in a height of 150 give about 30 pixels each, enough for the edit, which spans 4
    // to 26 within its row. Changing either number means checking the other.
    DBCtrlGrid1->RowCount = 5;
    DBCtrlGrid1->AllowInsert = false;
    DBCtrlGrid1->AllowDelete = false;
    DBCtrlGrid1->SetBounds(8, 24, 314, 150);
    QWidget* panel = DBCtrlGrid1->Panel();
    // The code and name controls are children of the grid's panel, not of the form, because the
    // grid repeats that panel for each row.
    DBTtxcod_tipc = new qv::TDBText(panel, QStringLiteral("DBTtxcod_tipc"));
    DBTtxcod_tipc->SetBounds(6, 5, 50, 20);
    DBTtxcod_tipc->setAutoFillBackground(true);
    DBTtxcod_tipc->SetDataSource(fuente);
    DBTtxcod_tipc->SetDataField(QStringLiteral("cod_tipc"));
    DBEdtnom_tipc = new qv::TDBEdit(panel, QStringLiteral("DBEdtnom_tipc"));
    DBEdtnom_tipc->SetBounds(70, 4, 232, 22);
    // The column holds 30 characters; a longer name would only be refused by the server.
    DBEdtnom_tipc->setMaxLength(30);
    DBEdtnom_tipc->SetDataSource(fuente);
    DBEdtnom_tipc->SetDataField(QStringLiteral("nom_tipc"));
    DBCtrlGrid1->SetDataSource(fuente);

    DBNvgEdtTipca = new qv::TDBNavigator(this, QStringLiteral("DBNvgEdtTipca"));
    DBNvgEdtTipca->SetBounds(8, 186, 108, 25);
    DBNvgEdtTipca->SetDataSource(fuente);
    DBNvgEdtTipca->SetVisibleButtons({qv::nbEdit, qv::nbPost, qv::nbCancel});
    DBNvgEdtTipca->SetHints(kSlPistasDelNavegador);

    BitBtnOK = new qv::TBitBtn(this, QStringLiteral("BitBtnOK"));
    BitBtnOK->SetKind(qv::TBitBtnKind::bkOK);
    BitBtnOK->SetBounds(242, 186, 80, 25);
    BitBtnOK->OnClick = [this](QObject* s) { BitBtnOKClick(s); };

    // Lets the form see each key before the focused edit does; without it FormKeyPress would miss
    // what is typed in the name.
    KeyPreview = true;
    OnKeyPress = [this](QObject* s, QChar& k) { FormKeyPress(s, k); };
    OnShow = [this](QObject* s) { FormShow(s); };
}

void TFrmTipcaEdit::FormShow(QObject*) {
    // Names only the code field, so the name edit is not part of this call.
    ActivarControlesDeDatos(false, {QStringLiteral("cod_tipc")}, this);
}

void TFrmTipcaEdit::FormKeyPress(QObject* Sender, QChar& Key) {
    // Key is passed on by reference, so a change made to it there reaches the control that has the
    // focus.
    ProcesarTeclaFormulario(Sender, Key);
}

void TFrmTipcaEdit::BitBtnOKClick(QObject*) {
    try {
        TerminarEnFormaPrincipal(TTipoTrasDialogo::ElMismo, true);
    } catch (...) {
        // The refresh stores the pending name; one the server refused is dropped with its
        // message rather than left in edit mode to fail again on every later move.
        if (HayRenombrePendiente()) {
            // The test above matters because the error may also come from a missing data module or
            // main form; then there may be no edit to cancel, or no dataset at all.
            DtmGnCalen->QryGnTipca->Cancel();
        }
        throw;
    }
}
