// The delete dialog of calendar types.

#include "module/UTipcaDe.h"

#include "module/DGnCalen.h"
#include "module/UGnCalen.h"
#include "module/UTipcaNe.h"
#include "module/UtilQuorva/UtilQuorvaControles.h"

#include "toolkit/widgets/TDialogs.h"
#include <QPainter>
#include <QPixmap>

TFrmTipcaDel* FrmTipcaDel = nullptr;

namespace {

// Turns a missing data module into a readable error instead of a null dereference; the constructor
// and the delete button both go through it.
TDtmGnCalen& ModuloDeDatos() {
    if (DtmGnCalen == nullptr) {
        throw qv::Exception(QStringLiteral("El diálogo de borrar tipos de calendario necesita el "
                                           "módulo de datos de Calendarios, que no está creado."));
    }
    return *DtmGnCalen;
}

// The picture of the delete button: a red cross, drawn so the button looks the same on every
// desktop theme.
QPixmap DibujoDeBorrar() {
    QPixmap dibujo(16, 16);
    // A new QPixmap holds undefined pixels, so it must be cleared before the cross is drawn.
    dibujo.fill(Qt::transparent);
    QPainter pintor(&dibujo);
    pintor.setRenderHint(QPainter::Antialiasing);
    // The pen reaches 1.5 pixels beyond each end: lines from 3 to 13 cover about 1.5 to 14.5 and
    // their round caps stay inside the 16-pixel picture.
    pintor.setPen(QPen(QColor(0xC0, 0x10, 0x10), 3, Qt::SolidLine, Qt::RoundCap));
    pintor.drawLine(3, 3, 13, 13);
    pintor.drawLine(13, 3, 3, 13);
    return dibujo;
}

} // namespace

QString PreguntaDeBorrado(const QString& pStNombre) {
    return QStringLiteral("¿¡Está seguro que desea borrar el tipo de calendario ") + QChar(13) +
           pStNombre + QStringLiteral("   con todos sus días!?");
}

TFrmTipcaDel::TFrmTipcaDel(QWidget* parent) : qv::TForm(parent, QStringLiteral("FrmTipcaDel")) {
    // Fetched before any control is created, so without the data module the construction fails at
    // once.
    qv::TDataSource* fuente = ModuloDeDatos().DtsGnTipca;
    SetCaption(QStringLiteral("Borrar Tipo de Calendario"));
    PrepararDialogoDeTipos(*this, 330, 222);

    DBGrdDelTipca = new qv::TDBGrid(this, QStringLiteral("DBGrdDelTipca"));
    DBGrdDelTipca->SetBounds(8, 8, 314, 166);
    DBGrdDelTipca->ReadOnly = true;
    DBGrdDelTipca->SetColor(qv::clInfoBk);
    DBGrdDelTipca->SetDataSource(fuente);
    DBGrdDelTipca->AddColumn(QStringLiteral("cod_tipc")).Width = 60;
    DBGrdDelTipca->AddColumn(QStringLiteral("nom_tipc")).Width = 230;
    // The widths take effect when the grid lays out its columns again.
    DBGrdDelTipca->Refresh();

    BitBtnDelete = new qv::TBitBtn(this, QStringLiteral("BitBtnDelete"));
    BitBtnDelete->SetCaption(QStringLiteral("Borrar"));
    BitBtnDelete->SetGlyph(DibujoDeBorrar());
    BitBtnDelete->SetBounds(8, 186, 90, 25);
    BitBtnDelete->OnClick = [this](QObject* s) { BitBtnDeleteClick(s); };

    BitBtnOK = new qv::TBitBtn(this, QStringLiteral("BitBtnOK"));
    BitBtnOK->SetKind(qv::TBitBtnKind::bkOK);
    BitBtnOK->SetBounds(242, 186, 80, 25);
    BitBtnOK->OnClick = [this](QObject* s) { BitBtnOKClick(s); };

    OnShow = [this](QObject* s) { FormShow(s); };
}

void TFrmTipcaDel::FormShow(QObject*) {
    // Runs from OnShow, when both columns already exist, and names only the code column.
    ActivarColumnasDeGrid(false, {QStringLiteral("cod_tipc")}, DBGrdDelTipca);
}

void TFrmTipcaDel::BitBtnDeleteClick(QObject*) {
    TDtmGnCalen& dtm = ModuloDeDatos();
    // IsEmpty is asked only of an open dataset, and Delete below is never reached without a row.
    if (!dtm.QryGnTipca->Active() || dtm.QryGnTipca->IsEmpty()) {
        qv::ShowMessage(QStringLiteral("No hay tipos de calendario que borrar."));
        return;
    }
    // The name comes from the dataset's current row, the one the grid has selected through the
    // shared data source and the one Delete removes.
    const QString pregunta = PreguntaDeBorrado(dtm.QryGnTipcanom_tipc->AsString());
    // Any answer but Yes, closing the question included, keeps the type.
    if (qv::MessageDlg(pregunta, qv::TMsgDlgType::mtConfirmation, qv::mbYes | qv::mbNo, 0) !=
        qv::mrYes) {
        return;
    }
    // An error here goes on to the caller with the dialog still open. The main form is not told
    // until BitBtnOKClick.
    dtm.QryGnTipca->Delete();
}

void TFrmTipcaDel::BitBtnOKClick(QObject*) {
    TerminarEnFormaPrincipal(TTipoTrasDialogo::Ninguno, true);
}
