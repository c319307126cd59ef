// The dialog of one local rule of the company.

#include "module/UReglaLocal.h"

#include "toolkit/widgets/TDialogs.h"
#include <QRegularExpression>

namespace {

// The label sits 3 pixels below pInTop, the top its edit uses, so both texts stand on about the
// same line. The buddy makes the letter after "&" in the caption move the focus to pControl, which
// therefore has to be created before its label.
qv::TLabel* Rotulo(QWidget* pPadre, const char* pChNombre, const QString& pStTexto, int pInTop,
                   QWidget* pControl) {
    auto* rotulo = new qv::TLabel(pPadre, QString::fromLatin1(pChNombre));
    rotulo->SetCaption(pStTexto);
    rotulo->SetBounds(12, pInTop + 3, 110, 16);
    rotulo->setBuddy(pControl);
    return rotulo;
}

} // namespace

TFrmReglaLocal::TFrmReglaLocal(QWidget* parent)
    : qv::TForm(parent, QStringLiteral("FrmReglaLocal")) {
    SetCaption(QStringLiteral("Regla local de la empresa"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFont(qv::TFont().ToQFont());
    setFixedSize(340, 190);

    EdtId = new qv::TEdit(this, QStringLiteral("EdtId"));
    EdtId->SetBounds(126, 12, 200, 21);
    EdtId->setToolTip(QStringLiteral("Minúsculas, cifras y guiones; no se cambia después"));
    Rotulo(this, "LblId", QStringLiteral("&Identificador:"), 12, EdtId);
    EdtNombre = new qv::TEdit(this, QStringLiteral("EdtNombre"));
    EdtNombre->SetBounds(126, 40, 200, 21);
    Rotulo(this, "LblNombre", QStringLiteral("&Nombre:"), 40, EdtNombre);
    EdtFecha = new qv::TEdit(this, QStringLiteral("EdtFecha"));
    EdtFecha->SetBounds(126, 68, 60, 21);
    EdtFecha->setPlaceholderText(QStringLiteral("MM-DD"));
    Rotulo(this, "LblFecha", QStringLiteral("&Día (MM-DD):"), 68, EdtFecha);
    ChkTrasladoLunes = new qv::TCheckBox(this, QStringLiteral("ChkTrasladoLunes"));
    ChkTrasladoLunes->SetCaption(QStringLiteral("Se &traslada al lunes siguiente"));
    ChkTrasladoLunes->SetBounds(126, 96, 200, 18);
    ChkLaborable = new qv::TCheckBox(this, QStringLiteral("ChkLaborable"));
    ChkLaborable->SetCaption(QStringLiteral("Es día &laborable"));
    ChkLaborable->SetBounds(126, 118, 200, 18);

    BitBtnAceptar = new qv::TBitBtn(this, QStringLiteral("BitBtnAceptar"));
    BitBtnAceptar->SetKind(qv::TBitBtnKind::bkOK);
    BitBtnAceptar->SetCaption(QStringLiteral("&Aceptar"));
    // Set after SetKind, so that no result brought by the OK kind closes the dialog by itself:
    // BitBtnAceptarClick gives mrOk once the fields pass Regla.
    BitBtnAceptar->ModalResult = qv::mrNone;
    BitBtnAceptar->SetBounds(160, 152, 80, 25);
    BitBtnAceptar->OnClick = [this](QObject* s) { BitBtnAceptarClick(s); };
    BitBtnCancelar = new qv::TBitBtn(this, QStringLiteral("BitBtnCancelar"));
    BitBtnCancelar->SetKind(qv::TBitBtnKind::bkCancel);
    BitBtnCancelar->SetCaption(QStringLiteral("Cancelar"));
    BitBtnCancelar->SetBounds(246, 152, 80, 25);
}

// Both refusals come before the first field is touched, so a false return leaves the dialog as it
// was.
bool TFrmReglaLocal::Mostrar(const nlohmann::json& pJsRegla) {
    // The object test must come first, because value() throws on any other JSON type. A missing
    // "fixed" reads as null and fails the string test like a value of the wrong type.
    if (!pJsRegla.is_object() || !pJsRegla.value("fixed", nlohmann::json()).is_string()) {
        return false;
    }
    const nlohmann::json shift = pJsRegla.value("shift", nlohmann::json());
    // One check box can tell only "no shift" from "next-monday"; any other shift is refused, since
    // accepting the dialog would replace it.
    if (!shift.is_null() && shift != "next-monday") {
        return false;
    }
    EdtId->SetText(QString::fromStdString(pJsRegla.value("id", std::string())));
    // From here on the identifier stays fixed; the name, the day and the two boxes remain
    // editable.
    EdtId->SetReadOnly(true);
    EdtNombre->SetText(QString::fromStdString(pJsRegla.value("name", std::string())));
    EdtFecha->SetText(QString::fromStdString(pJsRegla["fixed"].get<std::string>()));
    ChkTrasladoLunes->SetChecked(!shift.is_null());
    // A missing "working" counts as false, which matches Regla: it writes the key only when the
    // box is checked.
    ChkLaborable->SetChecked(pJsRegla.value("working", false));
    return true;
}

// Checks identifier, name and day in that order and stops at the first mistake, so pStError
// carries one message; on success it is left untouched.
std::optional<nlohmann::json> TFrmReglaLocal::Regla(QString& pStError) const {
    static const QRegularExpression kId(QStringLiteral("^[a-z0-9-]{1,64}$"));
    // Only the shape is tested: "08-16" passes and "8-16" does not, but "13-45" passes too and is
    // left to the server.
    static const QRegularExpression kFecha(QStringLiteral("^\\d\\d-\\d\\d$"));
    const QString id = EdtId->Text().trimmed();
    const QString nombre = EdtNombre->Text().trimmed();
    const QString fecha = EdtFecha->Text().trimmed();
    if (!kId.match(id).hasMatch()) {
        pStError = QStringLiteral("El identificador debe tener de 1 a 64 minúsculas, cifras o "
                                  "guiones.");
        return std::nullopt;
    }
    if (nombre.isEmpty()) {
        pStError = QStringLiteral("Escriba el nombre del festivo.");
        return std::nullopt;
    }
    if (!kFecha.match(fecha).hasMatch()) {
        pStError = QStringLiteral("Escriba el día como MM-DD, por ejemplo 08-16.");
        return std::nullopt;
    }
    // The optional keys are added only for checked boxes. With "san-roque", "San Roque", "08-16"
    // and just the Monday box checked, the result has id, name, fixed and "shift": "next-monday",
    // and no "working".
    nlohmann::json regla = {
        {"id", id.toStdString()}, {"name", nombre.toStdString()}, {"fixed", fecha.toStdString()}};
    if (ChkTrasladoLunes->Checked()) {
        regla["shift"] = "next-monday";
    }
    if (ChkLaborable->Checked()) {
        regla["working"] = true;
    }
    return regla;
}

// The server checks the rule again (a day that does not exist, an identifier in use); here only
// what the fields can tell, so that the dialog stays open on a mistake.
void TFrmReglaLocal::BitBtnAceptarClick(QObject*) {
    QString error;
    // Called for its check alone: the rule is discarded, and the fields still hold it for a later
    // call.
    if (!Regla(error)) {
        qv::ShowMessage(error);
        return;
    }
    SetModalResult(qv::mrOk);
}
