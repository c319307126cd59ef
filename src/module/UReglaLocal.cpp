// The dialog of one local rule of the company.

#include "module/UReglaLocal.h"

#include "toolkit/widgets/TDialogs.h"
#include <QDate>
#include <QRegularExpression>
#include <QStringList>
#include <cstdlib>

namespace {

// Puts a local rule, held as a JSON object, into Spanish words and lets a person edit the rules
// that fall on a fixed day of the year. DescribirReglaLocal joins the starting day that Partida
// words with the qualifiers present in the rule. The dialog goes the other way: Mostrar fills the
// fields, Regla turns them back into JSON or an error, and accepting hands the result to the
// Guardar callback, which may throw to keep the dialog open. DiaDelAnio serves both sides, wording
// a date in the list and validating the one typed.
qv::TLabel* Rotulo(QWidget* pPadre, const char* pChNombre, const QString& pStTexto, int pInTop,
                   QWidget* pControl) {
    auto* rotulo = new qv::TLabel(pPadre, QString::fromLatin1(pChNombre));
    rotulo->SetCaption(pStTexto);
    rotulo->SetBounds(12, pInTop + 3, 110, 16);
    // The buddy is what the "&" letter of the caption moves the focus to.
    rotulo->setBuddy(pControl);
    return rotulo;
}

// A missing member and one that is not a string both give an empty text. pJsRegla must be an
// object, because value() throws on any other kind of JSON.
QString Texto(const nlohmann::json& pJsRegla, const char* pChMiembro) {
    const nlohmann::json valor = pJsRegla.value(pChMiembro, nlohmann::json());
    return valor.is_string() ? QString::fromStdString(valor.get<std::string>()) : QString();
}

QString NombreDeMes(int pInMes) {
    static const char* const kMeses[] = {"enero",      "febrero", "marzo",     "abril",
                                         "mayo",       "junio",   "julio",     "agosto",
                                         "septiembre", "octubre", "noviembre", "diciembre"};
    // Months count from 1 and the array from 0, so 5 reads kMeses[4], "mayo". Out of range gives
    // an empty text, as for the 0 Partida uses when "month" is missing.
    return pInMes >= 1 && pInMes <= 12 ? QString::fromLatin1(kMeses[pInMes - 1]) : QString();
}

// "MM-DD" as "15 de mayo"; an empty text for anything that is no day of the year (29 February
// is one: it comes in leap years).
QString DiaDelAnio(const QString& pStFecha) {
    // Both parts need exactly two digits: "05-15" matches, "5-15" does not.
    static const QRegularExpression kFecha(QStringLiteral("^(\\d\\d)-(\\d\\d)$"));
    const QRegularExpressionMatch partes = kFecha.match(pStFecha);
    if (!partes.hasMatch()) {
        return {};
    }
    const int mes = partes.captured(1).toInt();
    const int dia = partes.captured(2).toInt();
    // 2000 is a leap year, so "02-29" passes, while "02-30" and "13-01" are refused.
    if (!QDate(2000, mes, 1).isValid() || !QDate(2000, mes, dia).isValid()) {
        return {};
    }
    // The numbers drop their leading zero: "05-01" reads "1 de mayo".
    return QStringLiteral("%1 de %2").arg(dia).arg(NombreDeMes(mes));
}

QString DiaDeSemana(const QString& pStClave) {
    const struct {
        const char* clave;
        const char* nombre;
    } kDias[] = {{"mon", "lunes"},   {"tue", "martes"}, {"wed", "miércoles"}, {"thu", "jueves"},
                 {"fri", "viernes"}, {"sat", "sábado"}, {"sun", "domingo"}};
    for (const auto& d : kDias) {
        if (pStClave == QLatin1String(d.clave)) {
            // The names with accents need fromUtf8; the month names are plain ASCII, so Latin-1 is
            // enough for them.
            return QString::fromUtf8(d.nombre);
        }
    }
    // An unknown key is shown as it came rather than dropped from the sentence.
    return pStClave;
}

// Only 1 to 5 have a word of their own; every other number, negative ones included, reads
// "último".
QString Ordinal(int pInN) {
    static const char* const kOrdinales[] = {"primer", "segundo", "tercer", "cuarto", "quinto"};
    return pInN >= 1 && pInN <= 5 ? QString::fromLatin1(kOrdinales[pInN - 1])
                                  : QStringLiteral("último");
}

QString Dias(int pInCuenta) {
    return pInCuenta == 1 ? QStringLiteral("1 día") : QStringLiteral("%1 días").arg(pInCuenta);
}

// The day the rule starts from, in words.
QString Partida(const nlohmann::json& pJsRegla) {
    // The shapes are tried in a fixed order and the first that fits wins: fixed, easter, nth,
    // dates. "fixed" needs only to be present, while the others must also have the right JSON type
    // or the next shape is tried.
    if (pJsRegla.contains("fixed")) {
        const QString fecha = Texto(pJsRegla, "fixed");
        const QString dia = DiaDelAnio(fecha);
        // Text that is no day of the year is still shown, so "02-30" reads "día 02-30".
        return dia.isEmpty() ? QStringLiteral("día %1").arg(fecha) : dia;
    }
    if (pJsRegla.contains("easter") && pJsRegla["easter"].is_number_integer()) {
        const int dias = pJsRegla["easter"].get<int>();
        if (dias == 0) {
            return QStringLiteral("domingo de Pascua");
        }
        // The sign becomes the word and abs() leaves the count: -2 gives "2 días antes del domingo
        // de Pascua", 1 gives "1 día después del domingo de Pascua".
        return QStringLiteral("%1 %2 del domingo de Pascua")
            .arg(Dias(std::abs(dias)),
                 dias > 0 ? QStringLiteral("después") : QStringLiteral("antes"));
    }
    if (pJsRegla.contains("nth") && pJsRegla["nth"].is_object()) {
        const nlohmann::json& nth = pJsRegla["nth"];
        const int n = nth.value("n", 0);
        const int mes = nth.value("month", 0);
        // With n 1, weekday "mon" and month 9 this reads "primer lunes de septiembre".
        return QStringLiteral("%1 %2 de %3")
            .arg(Ordinal(n), DiaDeSemana(Texto(nth, "weekday")), NombreDeMes(mes));
    }
    if (pJsRegla.contains("dates") && pJsRegla["dates"].is_array()) {
        QStringList fechas;
        for (const nlohmann::json& fecha : pJsRegla["dates"]) {
            // An entry that is not a string becomes an empty text, hence an invalid date, and
            // shows as "?" so that each entry keeps its place in the list.
            const QDate d = QDate::fromString(
                fecha.is_string() ? QString::fromStdString(fecha.get<std::string>()) : QString(),
                Qt::ISODate);
            fechas << (d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy"))
                                   : QStringLiteral("?"));
        }
        return QStringLiteral("el %1").arg(fechas.join(QStringLiteral(", ")));
    }
    return QStringLiteral("sin día de partida");
}

} // namespace

QString DescribirReglaLocal(const nlohmann::json& pJsRegla) {
    if (!pJsRegla.is_object()) {
        return QStringLiteral("(regla no válida)");
    }
    // The order of the parts is the order of the sentence. A rule with fixed "05-15", shift
    // "next-monday" and first 2020 gives "15 de mayo; se traslada al lunes; desde 2020".
    QStringList partes{Partida(pJsRegla)};
    const nlohmann::json traslado = pJsRegla.value("shift", nlohmann::json());
    // A missing shift arrives here as null, which matches neither branch, so nothing is added for
    // it.
    if (traslado == "next-monday") {
        partes << QStringLiteral("se traslada al lunes");
    } else if (!traslado.is_null()) {
        partes << QStringLiteral("se traslada según el día de la semana");
    }
    if (pJsRegla.value("working", false)) {
        partes << QStringLiteral("laborable");
    }
    const nlohmann::json primero = pJsRegla.value("first", nlohmann::json());
    const nlohmann::json ultimo = pJsRegla.value("last", nlohmann::json());
    // Each bound stands alone: a rule may have one, both or neither, and a value that is not an
    // integer is left out.
    if (primero.is_number_integer()) {
        partes << QStringLiteral("desde %1").arg(primero.get<int>());
    }
    if (ultimo.is_number_integer()) {
        partes << QStringLiteral("hasta %1").arg(ultimo.get<int>());
    }
    return partes.join(QStringLiteral("; "));
}

TFrmReglaLocal::TFrmReglaLocal(QWidget* parent)
    : qv::TForm(parent, QStringLiteral("FrmReglaLocal")) {
    Position = qv::TPosition::poOwnerFormCenter;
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
    // Cleared so that the click alone does not close the dialog; BitBtnAceptarClick sets mrOk once
    // the rule has been accepted.
    BitBtnAceptar->ModalResult = qv::mrNone;
    BitBtnAceptar->SetBounds(160, 152, 80, 25);
    BitBtnAceptar->OnClick = [this](QObject* s) { BitBtnAceptarClick(s); };
    BitBtnCancelar = new qv::TBitBtn(this, QStringLiteral("BitBtnCancelar"));
    BitBtnCancelar->SetKind(qv::TBitBtnKind::bkCancel);
    BitBtnCancelar->SetCaption(QStringLiteral("Cancelar"));
    BitBtnCancelar->SetBounds(246, 152, 80, 25);
}

// Both refusals come before the first field is written, so a false result leaves the dialog as it
// was.
bool TFrmReglaLocal::Mostrar(const nlohmann::json& pJsRegla) {
    if (!pJsRegla.is_object() || !pJsRegla.value("fixed", nlohmann::json()).is_string()) {
        return false;
    }
    const nlohmann::json shift = pJsRegla.value("shift", nlohmann::json());
    // The single check box can only say "next Monday" or nothing, so any other kind of shift
    // cannot be shown.
    if (!shift.is_null() && shift != "next-monday") {
        return false;
    }
    EdtId->SetText(QString::fromStdString(pJsRegla.value("id", std::string())));
    // Locked only here: a dialog that was not filled from a rule still lets the identifier be
    // typed.
    EdtId->SetReadOnly(true);
    EdtNombre->SetText(QString::fromStdString(pJsRegla.value("name", std::string())));
    EdtFecha->SetText(QString::fromStdString(pJsRegla["fixed"].get<std::string>()));
    // After the check above, a shift that is not null can only be "next-monday".
    ChkTrasladoLunes->SetChecked(!shift.is_null());
    ChkLaborable->SetChecked(pJsRegla.value("working", false));
    return true;
}

// Checks identifier, name and date in the order of the fields and stops at the first failure.
// pStError and pCampo are written only on failure, so the caller must initialise them.
std::optional<nlohmann::json> TFrmReglaLocal::Regla(QString& pStError, QWidget** pCampo) const {
    static const QRegularExpression kId(QStringLiteral("^[a-z0-9-]{1,64}$"));
    const QString id = EdtId->Text().trimmed();
    const QString nombre = EdtNombre->Text().trimmed();
    const QString fecha = EdtFecha->Text().trimmed();
    // Returning std::nullopt lets each check report and leave in one statement, as it converts to
    // the empty optional.
    const auto falla = [&](qv::TEdit* pEdt, const QString& pStTexto) {
        pStError = pStTexto;
        if (pCampo != nullptr) {
            *pCampo = pEdt;
        }
        return std::nullopt;
    };
    if (!kId.match(id).hasMatch()) {
        return falla(EdtId, QStringLiteral("El identificador debe tener de 1 a 64 minúsculas, "
                                           "cifras o guiones."));
    }
    if (nombre.isEmpty()) {
        return falla(EdtNombre, QStringLiteral("Escriba el nombre del festivo."));
    }
    if (DiaDelAnio(fecha).isEmpty()) {
        return falla(EdtFecha,
                     QStringLiteral("El día «%1» no existe: escriba un día del año como MM-DD, "
                                    "el mes de 01 a 12 y un día que tenga ese mes, por ejemplo "
                                    "08-16.")
                         .arg(fecha));
    }
    nlohmann::json regla = {
        {"id", id.toStdString()}, {"name", nombre.toStdString()}, {"fixed", fecha.toStdString()}};
    // Optional members are written only when ticked; Mostrar and DescribirReglaLocal read their
    // absence as no shift and not a working day.
    if (ChkTrasladoLunes->Checked()) {
        regla["shift"] = "next-monday";
    }
    if (ChkLaborable->Checked()) {
        regla["working"] = true;
    }
    return regla;
}

// The server checks the rule again; what the fields can tell is checked here, and a refusal of
// either kind keeps the dialog open with what was typed, on the field at fault where it is known.
void TFrmReglaLocal::BitBtnAceptarClick(QObject*) {
    QString error;
    QWidget* campo = nullptr;
    const std::optional<nlohmann::json> regla = Regla(error, &campo);
    if (!regla) {
        qv::ShowMessage(error);
        if (campo != nullptr) {
            campo->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    // Calling an empty std::function would throw, so without a callback the dialog simply closes
    // with mrOk.
    if (Guardar) {
        try {
            Guardar(*regla);
        } catch (const qv::Exception& e) {
            qv::ShowError(QStringLiteral("No se guardó la regla local: %1 Corrija la regla o "
                                         "pulse Cancelar.")
                              .arg(e.Message()));
            // Leaving before SetModalResult is what keeps the window open after a refusal.
            return;
        }
    }
    SetModalResult(qv::mrOk);
}
