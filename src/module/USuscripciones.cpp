// The subscription feeds of a calendar type: list, make with its link, copy, revoke.

#include "module/USuscripciones.h"

#include "suite/OQuorvaCliente/SDCOMConnection.h"
#include "toolkit/widgets/TDialogs.h"
#include <QClipboard>
#include <QGuiApplication>

namespace {

using nlohmann::json;

// Column positions in GrdSuscripciones. They follow the order of the titles and widths given to
// SetColumns, so a column added or moved there has to change here too; Listar writes its cells by
// these values and BtnRevocarClick reads the name back through colNombre.
enum Columna { colId, colNombre, colDias, colAnios, colCreo, colEstado };

// Sent as "days" when a feed is created, picked by the item index of RdGrpDias: 0 Festivos gives
// "holidays", 1 Descansos "rest", 2 Ambos "both". Both lists must keep the same order, or a feed
// would be made with other days than those chosen.
const char* const kDias[] = {"holidays", "rest", "both"};

// get<std::string>() throws on a value that is not a string, so a null or a number becomes an
// empty text here instead of stopping the listing.
QString Texto(const json& pJsValor) {
    return pJsValor.is_string() ? QString::fromStdString(pJsValor.get<std::string>()) : QString();
}

// Turns the server's word into the grid's text. Whatever is neither "rest" nor "both", an empty
// text included, reads as Festivos, so a new kind of days needs its own case here as well as in
// kDias.
QString Dias(const QString& pStDias) {
    if (pStDias == u"rest") {
        return QStringLiteral("Descansos");
    }
    if (pStDias == u"both") {
        return QStringLiteral("Festivos y descansos");
    }
    return QStringLiteral("Festivos");
}

} // namespace

// The connection is kept by reference and must outlive the dialog. m_auditoria is set before the
// body runs because CrearNueva reads it, and Listar comes last because it fills the grid created
// here; an error from its call leaves the constructor.
TFrmSuscripciones::TFrmSuscripciones(QWidget* parent, SDCOMConnection& pCoConexion,
                                     SCalendarKey pRcTipo, const QString& pStNombre,
                                     bool pBoAuditoria)
    : qv::TForm(parent, QStringLiteral("FrmSuscripciones")), m_conexion(pCoConexion),
      m_tipo(pRcTipo), m_auditoria(pBoAuditoria) {
    Position = qv::TPosition::poOwnerFormCenter;
    SetCaption(QStringLiteral("Suscripciones del Tipo de Calendario"));
    setFixedSize(600, 400);
    LblTipo = CrearRotulo(this, QStringLiteral("LblTipo"),
                          QStringLiteral("Tipo de calendario: %1 %2  %3")
                              .arg(pRcTipo.iniTipc)
                              .arg(pRcTipo.codTipc)
                              .arg(pStNombre),
                          8, 8, 584);
    CrearNueva();

    GrdSuscripciones = new qv::TStringGrid(this, QStringLiteral("GrdSuscripciones"));
    GrdSuscripciones->SetBounds(8, 176, 584, 178);
    GrdSuscripciones->SetColumns({QStringLiteral("Nº"), QStringLiteral("Nombre"),
                                  QStringLiteral("Días"), QStringLiteral("Años"),
                                  QStringLiteral("Creó"), QStringLiteral("Estado")},
                                 {36, 140, 150, 50, 60, 136});

    BtnRevocar = new qv::TButton(this, QStringLiteral("BtnRevocar"));
    BtnRevocar->SetCaption(QStringLiteral("&Revocar"));
    BtnRevocar->SetBounds(8, 366, 75, 25);
    BtnRevocar->OnClick = [this](QObject* s) { BtnRevocarClick(s); };
    BtnRevocar->SetEnabled(!m_auditoria);

    BitBtnCerrar = new qv::TBitBtn(this, QStringLiteral("BitBtnCerrar"));
    BitBtnCerrar->SetKind(qv::TBitBtnKind::bkOK);
    BitBtnCerrar->SetCaption(QStringLiteral("&Cerrar"));
    BitBtnCerrar->Cancel = true;
    BitBtnCerrar->SetBounds(512, 366, 80, 25);
    Listar();
}

qv::TLabel* TFrmSuscripciones::CrearRotulo(QWidget* pPadre, const QString& pStNombre,
                                           const QString& pStTexto, int pInIzquierda, int pInTop,
                                           int pInAncho) {
    auto* rotulo = new qv::TLabel(pPadre, pStNombre);
    rotulo->SetCaption(pStTexto);
    rotulo->SetBounds(pInIzquierda, pInTop, pInAncho, 16);
    return rotulo;
}

// Both year boxes share the minimum of 0, the row and the width, and differ in position, maximum
// and starting value. GrpBxNueva is their parent, so it must exist before this is called.
qv::TSpinEdit* TFrmSuscripciones::CrearAnios(const QString& pStNombre, int pInIzquierda,
                                             int pInMaximo, int pInValor) {
    auto* anios = new qv::TSpinEdit(GrpBxNueva, pStNombre);
    anios->SetMinValue(0);
    anios->SetMaxValue(pInMaximo);
    anios->SetValue(pInValor);
    anios->SetMaxLength(2);
    anios->SetBounds(pInIzquierda, 52, 44, 23);
    return anios;
}

void TFrmSuscripciones::CrearNueva() {
    GrpBxNueva = new qv::TGroupBox(this, QStringLiteral("GrpBxNueva"));
    GrpBxNueva->SetCaption(QStringLiteral("Nueva suscripción"));
    GrpBxNueva->SetBounds(8, 28, 584, 140);
    CrearRotulo(GrpBxNueva, QStringLiteral("LblNombre"), QStringLiteral("Nombre"), 12, 26, 60);
    EdtNombre = new qv::TEdit(GrpBxNueva, QStringLiteral("EdtNombre"));
    EdtNombre->setMaxLength(60);
    EdtNombre->SetBounds(76, 22, 250, 23);
    CrearRotulo(GrpBxNueva, QStringLiteral("LblAntes"), QStringLiteral("Años antes de este"), 12,
                56, 120);
    // With the starting values, 1 year before and 2 after, a new feed is listed as "-1/+2".
    SpnEdtAntes = CrearAnios(QStringLiteral("SpnEdtAntes"), 134, 5, 1);
    CrearRotulo(GrpBxNueva, QStringLiteral("LblDespues"), QStringLiteral("y después"), 186, 56, 70);
    SpnEdtDespues = CrearAnios(QStringLiteral("SpnEdtDespues"), 258, 10, 2);
    ChkBxNota = new qv::TCheckBox(GrpBxNueva, QStringLiteral("ChkBxNota"));
    ChkBxNota->SetCaption(QStringLiteral("Con la nota de día laborable"));
    ChkBxNota->SetBounds(12, 82, 220, 20);

    RdGrpDias = new qv::TRadioGroup(GrpBxNueva, QStringLiteral("RdGrpDias"));
    RdGrpDias->SetCaption(QStringLiteral("Días"));
    RdGrpDias->SetItems(
        {QStringLiteral("Festivos"), QStringLiteral("Descansos"), QStringLiteral("Ambos")});
    RdGrpDias->SetItemIndex(0);
    RdGrpDias->SetBounds(340, 12, 140, 84);

    BtnCrear = new qv::TButton(GrpBxNueva, QStringLiteral("BtnCrear"));
    BtnCrear->SetCaption(QStringLiteral("Cr&ear"));
    BtnCrear->SetBounds(496, 22, 75, 25);
    BtnCrear->OnClick = [this](QObject* s) { BtnCrearClick(s); };
    BtnCrear->SetEnabled(!m_auditoria);

    // One label with two uses: for an audit user it holds the reason why nothing can be created,
    // for the others it stays empty until BtnCrearClick puts the link in it.
    LblEnlace = CrearRotulo(GrpBxNueva, QStringLiteral("LblEnlace"),
                            m_auditoria ? QStringLiteral("Un usuario de auditoría puede ver las "
                                                         "suscripciones, no crearlas.")
                                        : QString(),
                            12, 110, 452);
    BtnCopiar = new qv::TButton(GrpBxNueva, QStringLiteral("BtnCopiar"));
    BtnCopiar->SetCaption(QStringLiteral("Co&piar enlace"));
    BtnCopiar->SetBounds(472, 106, 104, 25);
    BtnCopiar->OnClick = [this](QObject* s) { BtnCopiarClick(s); };
    BtnCopiar->SetEnabled(false);
}

// The key of the calendar type, which the list call sends as it is and the create call extends
// with the feed's own fields.
json TFrmSuscripciones::Cuerpo() const {
    return {{"cod_empr", m_tipo.codEmpr},
            {"ini_tipc", m_tipo.iniTipc.toStdString()},
            {"cod_tipc", m_tipo.codTipc}};
}

// Reads the whole list again. The call is made before anything is cleared, so when it throws, the
// old rows and their ids stay in place, still matching.
void TFrmSuscripciones::Listar() {
    const json lista = m_conexion.Call("POST", "/v1/feeds/list", Cuerpo());
    // value() returns a copy, whose life the const reference extends to the end of the method.
    // Without a "feeds" key the array is empty and the grid is left with no rows.
    const json& suscripciones = lista.value("feeds", json::array());
    m_ids.clear();
    GrdSuscripciones->SetRowCount(static_cast<int>(suscripciones.size()));
    int fila = 0;
    for (const json& s : suscripciones) {
        // Added in the same pass as the row, so m_ids[fila] is the feed shown in that row;
        // BtnRevocarClick depends on this.
        m_ids.push_back(s.value("id", 0));
        const json& revocada = s.value("revoked_at", json());
        GrdSuscripciones->SetCell(colId, fila, QString::number(s.value("id", 0)));
        GrdSuscripciones->SetCell(colNombre, fila, Texto(s.value("name", json())));
        GrdSuscripciones->SetCell(
            colDias, fila,
            Dias(Texto(s.value("days", json()))) +
                (s.value("working_note", false) ? QStringLiteral(" + nota") : QString()));
        GrdSuscripciones->SetCell(colAnios, fila,
                                  QStringLiteral("-%1/+%2")
                                      .arg(s.value("years_before", 0))
                                      .arg(s.value("years_after", 0)));
        GrdSuscripciones->SetCell(colCreo, fila, Texto(s.value("created_by", json())));
        // A text in "revoked_at" marks the feed as revoked, and its first ten characters are
        // shown: "2024-03-17T09:30:00" gives "Revocada 2024-03-17". A null or missing value means
        // active.
        GrdSuscripciones->SetCell(colEstado, fila,
                                  revocada.is_string()
                                      ? QStringLiteral("Revocada %1").arg(Texto(revocada).left(10))
                                      : QStringLiteral("Activa"));
        ++fila;
    }
}

// An empty or blank name stops here, before anything is sent. After the write, the link is stored
// and shown before the list is read again, so a failed listing does not lose it.
void TFrmSuscripciones::BtnCrearClick(QObject*) {
    const QString nombre = EdtNombre->Text().trimmed();
    if (nombre.isEmpty()) {
        throw qv::Exception(QStringLiteral("Escriba el nombre de la suscripción: es el que verá "
                                           "el calendario del teléfono."));
    }
    json cuerpo = Cuerpo();
    cuerpo["name"] = nombre.toStdString();
    // The clamp keeps the index inside kDias: an index of -1, no item chosen, becomes 0 and sends
    // "holidays".
    cuerpo["days"] = kDias[std::clamp(RdGrpDias->ItemIndex(), 0, 2)];
    cuerpo["working_note"] = ChkBxNota->Checked();
    cuerpo["years_before"] = SpnEdtAntes->Value();
    cuerpo["years_after"] = SpnEdtDespues->Value();
    const json creada = m_conexion.Write("/v1/feeds/create", cuerpo);
    const QString ruta = Texto(creada.value("path", json()));
    const SConnectionSettings& ajustes = m_conexion.Settings();
    m_enlace = ajustes.protocol == u"http" || ajustes.protocol == u"https"
                   ? ajustes.protocol + QStringLiteral("://") + ajustes.server + ruta
                   : ruta;
    LblEnlace->SetCaption(m_enlace);
    LblEnlace->setToolTip(QStringLiteral("Cópielo ahora: el servidor guarda solo su huella y no "
                                         "puede volver a mostrarlo."));
    BtnCopiar->SetEnabled(true);
    Listar();
}

void TFrmSuscripciones::BtnCopiarClick(QObject*) {
    if (m_enlace.isEmpty()) {
        return;
    }
    QGuiApplication::clipboard()->setText(m_enlace);
    qv::ShowMessage(QStringLiteral("Se ha copiado el enlace de la suscripción. Péguelo en el "
                                   "calendario que quiera suscribir."));
}

// The row is checked against m_ids because the grid may have no current row or the list may be
// empty. An answer other than Yes leaves without writing.
void TFrmSuscripciones::BtnRevocarClick(QObject*) {
    const int fila = GrdSuscripciones->currentRow();
    if (fila < 0 || fila >= static_cast<int>(m_ids.size())) {
        throw qv::Exception(QStringLiteral("Elija en la lista la suscripción que quiere revocar."));
    }
    const QString nombre = GrdSuscripciones->Cell(colNombre, fila);
    if (qv::MessageDlg(QStringLiteral("¿Revocar la suscripción «%1»? Su enlace dejará de abrir el "
                                      "calendario en todos los teléfonos que lo usan.")
                           .arg(nombre),
                       qv::TMsgDlgType::mtConfirmation, qv::mbYes | qv::mbNo) != qv::mrYes) {
        return;
    }
    // The feed is named by its id and the company code, without the rest of the type's key that
    // Cuerpo would add.
    json cuerpo = {{"cod_empr", m_tipo.codEmpr}, {"id", m_ids[static_cast<std::size_t>(fila)]}};
    m_conexion.Write("/v1/feeds/revoke", cuerpo);
    // Read again so that the row shows its new state and m_ids keeps matching the grid.
    Listar();
}
