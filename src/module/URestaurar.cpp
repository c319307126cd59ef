// Putting changes back from the history window.

#include "module/URestaurar.h"

#include "suite/OQuorvaCliente/SDCOMConnection.h"
#include "toolkit/widgets/TDialogs.h"

using nlohmann::json;

namespace {

// Puts calendar days back to earlier values, either by undoing one recorded change or by restoring
// a calendar type to a past moment. The restore dialog works in two steps: a preview request is
// sent and kept together with its answer, and applying builds the final request from those two and
// the ticked rows. Grid rows are matched to the answer by position, so the two must stay in step.
// The history window's buttons start both operations, and read the list again once something was
// written.
QString Texto(const json& pValor) {
    return pValor.is_string() ? QString::fromStdString(pValor.get<std::string>()) : QString();
}

// A text that is no ISO date is shown as it came; a value that is not a string gives an empty
// text.
QString FechaLegible(const json& pValor) {
    const QDate fecha = QDate::fromString(Texto(pValor), Qt::ISODate);
    return fecha.isValid() ? fecha.toString(QStringLiteral("dd/MM/yyyy")) : Texto(pValor);
}

QString MomentoLegible(const json& pValor) {
    const QDateTime momento = QDateTime::fromString(Texto(pValor), Qt::ISODate);
    return momento.isValid() ? momento.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
                             : Texto(pValor);
}

// "Cambio 812 de ANA, 01/03/2024 09:30:12".
QString CambioLegible(const json& pCambio) {
    // The number fills %1 first and the two-argument call then fills %2 and %3 in one pass, so a
    // percent sign in the user name is not taken for a marker. "user" and "at" must be present,
    // because operator[] on a const json cannot add them.
    return QStringLiteral("Cambio %1 de %2, %3")
        .arg(pCambio.value("id", 0LL))
        .arg(Texto(pCambio["user"]), MomentoLegible(pCambio["at"]));
}

// Rejects days that do not exist, such as 31/02/2024, as well as text in another format.
std::optional<QDate> LeerFecha(const QString& pStTexto) {
    const QDate fecha = QDate::fromString(pStTexto.trimmed(), QStringLiteral("dd/MM/yyyy"));
    return fecha.isValid() ? std::optional(fecha) : std::nullopt;
}

} // namespace

// True only when the server accepted the undo. Answering no and a server refusal both give false,
// so the caller reloads only after a real write. Exceptions other than SServerError pass through.
bool DeshacerCambio(SDCOMConnection& pConexion, const json& pCambio) {
    // The presence of "fec_cale" tells a change of a day from a change of the type's name.
    const QString que = pCambio.contains("fec_cale")
                            ? QStringLiteral("el día %1").arg(FechaLegible(pCambio["fec_cale"]))
                            : QStringLiteral("el nombre del tipo");
    if (qv::MessageDlg(QStringLiteral("¿Deshacer el cambio %1 de %2 (%3)? %4 volverá a lo que "
                                      "tenía antes.")
                           .arg(pCambio.value("id", 0LL))
                           .arg(Texto(pCambio["user"]), MomentoLegible(pCambio["at"]), que),
                       qv::TMsgDlgType::mtConfirmation, qv::mbYes | qv::mbNo) != qv::mrYes) {
        return false;
    }
    try {
        pConexion.Call("POST", "/v1/putback/undo", {{"change", pCambio["id"]}});
    } catch (const SServerError& error) {
        qv::ShowError(error.Message());
        return false;
    }
    return true;
}

std::optional<QDateTime> LeerMomento(const QString& pStTexto) {
    // The whole text must fit a format, so each form is tried in turn: "01/03/2024 09:30" fails
    // the one with seconds and is read by the second as 09:30:00.
    for (const char* formato : {"dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy HH:mm"}) {
        const QDateTime momento =
            QDateTime::fromString(pStTexto.trimmed(), QString::fromLatin1(formato));
        if (momento.isValid()) {
            return momento;
        }
    }
    return std::nullopt;
}

// Anything but an object, null included, stands for a date that has no day record on that side of
// the comparison.
QString ValorDeRestaurar(const json& pValor, bool pBoTemporada) {
    if (!pValor.is_object()) {
        return QStringLiteral("(sin día)");
    }
    return NombreDeClaseDeDia(Texto(pValor["tip_dias"]), Texto(pValor["ind_labo"]), pBoTemporada);
}

TFrmRestaurar::TFrmRestaurar(SDCOMConnection& pConexion, TTipoDelHistorial pTipo,
                             const QDateTime& pMomento, QWidget* parent)
    : qv::TForm(parent, QStringLiteral("FrmRestaurar")), m_conexion(pConexion),
      m_tipo(std::move(pTipo)) {
    // pTipo has been moved from by now, so the rest of the constructor reads m_tipo.
    Position = qv::TPosition::poOwnerFormCenter;
    SetCaption(QStringLiteral("Restaurar el tipo %1 %2  %3")
                   .arg(m_tipo.IniTipc)
                   .arg(m_tipo.TipoCalendario)
                   .arg(m_tipo.Nombre));
    SetClientSize(700, 441);
    KeyPreview = true;
    // The controls must exist before the lines below fill and enable them.
    CrearControles();
    EdtMomento->SetText(pMomento.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    // The interval proposed is the whole year of the selected day: for 15/05/2024 it runs from
    // 01/01/2024 to 31/12/2024.
    EdtDesde->SetText(QDate(m_tipo.Dia.year(), 1, 1).toString(QStringLiteral("dd/MM/yyyy")));
    EdtHasta->SetText(QDate(m_tipo.Dia.year(), 12, 31).toString(QStringLiteral("dd/MM/yyyy")));
    // Called by hand so that the two date fields start out matching the state of the check box.
    ChkBxIntervaloClick(nullptr);
    // Nothing can be applied until a preview has listed something; MostrarVistaPrevia enables the
    // button.
    BitBtnAplicar->setEnabled(false);
}

void TFrmRestaurar::CrearControles() {
    LblMomento = new qv::TLabel(this, QStringLiteral("LblMomento"));
    LblMomento->SetCaption(QStringLiteral("Los días como estaban el:"));
    LblMomento->SetBounds(12, 14, 160, 17);
    EdtMomento = new qv::TEdit(this, QStringLiteral("EdtMomento"));
    EdtMomento->SetBounds(176, 10, 150, 23);
    EdtMomento->SetHint(QStringLiteral("DD/MM/AAAA HH:MM, o con segundos"));
    ChkBxIntervalo = new qv::TCheckBox(this, QStringLiteral("ChkBxIntervalo"));
    ChkBxIntervalo->SetCaption(QStringLiteral("Solo entre los &días"));
    ChkBxIntervalo->SetBounds(12, 44, 160, 19);
    ChkBxIntervalo->OnClick = [this](QObject* s) { ChkBxIntervaloClick(s); };
    EdtDesde = new qv::TEdit(this, QStringLiteral("EdtDesde"));
    EdtDesde->SetBounds(176, 42, 90, 23);
    EdtHasta = new qv::TEdit(this, QStringLiteral("EdtHasta"));
    EdtHasta->SetBounds(276, 42, 90, 23);
    BtnVistaPrevia = new qv::TButton(this, QStringLiteral("BtnVistaPrevia"));
    BtnVistaPrevia->SetCaption(QStringLiteral("&Vista previa"));
    BtnVistaPrevia->SetBounds(600, 10, 88, 25);
    BtnVistaPrevia->OnClick = [this](QObject* s) { BtnVistaPreviaClick(s); };

    GrdVistaPrevia = new qv::TCheckGrid(this, QStringLiteral("GrdVistaPrevia"));
    GrdVistaPrevia->SetColumns({QStringLiteral("Día"), QStringLiteral("Ahora"),
                                QStringLiteral("Entonces"), QStringLiteral("Cambio que deshace")},
                               true);
    GrdVistaPrevia->SetBounds(12, 74, 676, 296);
    // The four headings are columns 1 to 4 here, so widths start at 1.
    GrdVistaPrevia->SetColumnWidth(1, 84);
    GrdVistaPrevia->SetColumnWidth(2, 150);
    GrdVistaPrevia->SetColumnWidth(3, 150);
    GrdVistaPrevia->SetColumnWidth(4, 240);
    LblResumen = new qv::TLabel(this, QStringLiteral("LblResumen"));
    LblResumen->SetBounds(12, 374, 676, 30);
    LblResumen->setWordWrap(true);

    BitBtnAplicar = new qv::TBitBtn(this, QStringLiteral("BitBtnAplicar"));
    BitBtnAplicar->SetKind(qv::TBitBtnKind::bkOK);
    BitBtnAplicar->SetCaption(QStringLiteral("&Aplicar"));
    // BitBtnAplicarClick closes the dialog itself after a successful write, so a refusal or an
    // empty selection leaves it open.
    BitBtnAplicar->ModalResult = qv::mrNone;
    BitBtnAplicar->SetBounds(522, 408, 80, 25);
    BitBtnAplicar->OnClick = [this](QObject* s) { BitBtnAplicarClick(s); };
    BitBtnCancelar = new qv::TBitBtn(this, QStringLiteral("BitBtnCancelar"));
    BitBtnCancelar->SetKind(qv::TBitBtnKind::bkCancel);
    BitBtnCancelar->SetCaption(QStringLiteral("Cancelar"));
    BitBtnCancelar->SetBounds(608, 408, 80, 25);
}

void TFrmRestaurar::ChkBxIntervaloClick(QObject*) {
    EdtDesde->setEnabled(ChkBxIntervalo->Checked());
    EdtHasta->setEnabled(ChkBxIntervalo->Checked());
}

// Builds the part of the request common to preview and apply, without "apply". It tells the person
// what is wrong itself, so on nullopt the caller only has to return.
std::optional<json> TFrmRestaurar::Pedido() {
    const std::optional<QDateTime> momento = LeerMomento(EdtMomento->Text());
    if (!momento) {
        qv::ShowMessage(QStringLiteral("Escriba el momento como DD/MM/AAAA HH:MM, por ejemplo "
                                       "01/03/2024 09:30."));
        return std::nullopt;
    }
    // The moment is rewritten from the typed form to ISO: "01/03/2024 09:30" is sent as
    // "2024-03-01T09:30:00".
    json pedido = {{"cod_empr", m_tipo.Empresa},
                   {"ini_tipc", m_tipo.IniTipc.toStdString()},
                   {"cod_tipc", m_tipo.TipoCalendario},
                   {"at", momento->toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString()}};
    // The bounds are read only when the box is ticked, so a bad date in a disabled field does no
    // harm; without them the request has no "from" or "to".
    if (ChkBxIntervalo->Checked()) {
        const std::optional<QDate> desde = LeerFecha(EdtDesde->Text());
        const std::optional<QDate> hasta = LeerFecha(EdtHasta->Text());
        if (!desde || !hasta) {
            qv::ShowMessage(QStringLiteral("Escriba las fechas del intervalo como DD/MM/AAAA."));
            return std::nullopt;
        }
        pedido["from"] = desde->toString(Qt::ISODate).toStdString();
        pedido["to"] = hasta->toString(Qt::ISODate).toStdString();
    }
    return pedido;
}

void TFrmRestaurar::BtnVistaPreviaClick(QObject*) {
    const std::optional<json> pedido = Pedido();
    if (!pedido) {
        return;
    }
    // Kept for applying, so that editing the fields after a preview does not change what the
    // listed rows are applied with.
    m_jsPedido = *pedido;
    m_jsPedido["apply"] = false;
    try {
        MostrarVistaPrevia(m_conexion.Call("POST", "/v1/putback/restore", m_jsPedido));
    } catch (const SServerError& error) {
        // A moment before what the history keeps, or a span too long: said as the server says it.
        MostrarVistaPrevia(json());
        // The grid is emptied before the message because m_jsPedido already holds the new request,
        // and rows of an older preview must not be applied with it.
        qv::ShowError(error.Message());
    }
}

// Replaces both the stored answer and the grid, which BitBtnAplicarClick reads together. Any value
// that is not an object clears the preview and disables applying.
void TFrmRestaurar::MostrarVistaPrevia(const json& pVista) {
    m_jsVista = pVista;
    GrdVistaPrevia->Clear();
    if (!pVista.is_object()) {
        LblResumen->SetCaption(QString());
        BitBtnAplicar->setEnabled(false);
        return;
    }
    // The type's name, when it was renamed since, goes first, as a row of its own.
    const json& nombre = pVista.contains("name") ? pVista["name"] : json();
    // The grid row where the days begin: 1 when the name takes row 0, otherwise 0. Everything that
    // goes from a grid row to a day depends on it.
    m_inPrimerDia = nombre.is_null() ? 0 : 1;
    if (!nombre.is_null()) {
        GrdVistaPrevia->AddRow({QStringLiteral("(nombre)"), Texto(nombre["from"]),
                                Texto(nombre["to"]), CambioLegible(nombre["undoes"])});
        // The grid was just cleared, so the name is certain to be row 0.
        GrdVistaPrevia->SetChecked(0, true);
    }
    // Rows are added in the order of the answer and all start ticked; reordering or skipping one
    // would make applying send the wrong day.
    for (const json& fila : pVista["rows"]) {
        const int i = GrdVistaPrevia->AddRow(
            {FechaLegible(fila["fec_cale"]), ValorDeRestaurar(fila["from"], m_tipo.Temporada),
             ValorDeRestaurar(fila["to"], m_tipo.Temporada), CambioLegible(fila["undoes"])});
        GrdVistaPrevia->SetChecked(i, true);
    }
    const QString completo = pVista["complete_from"].is_null()
                                 ? QStringLiteral("El historial no guarda cambios de este tipo.")
                                 : QStringLiteral("El historial está completo desde el %1.")
                                       .arg(MomentoLegible(pVista["complete_from"]));
    // The name row is not a day: three rows with a rename among them count as 2 days.
    const int filas = GrdVistaPrevia->RowCount() - m_inPrimerDia;
    LblResumen->SetCaption(
        (filas == 0 ? QStringLiteral("Ningún día que restaurar: tienen lo que tenían entonces.")
                    : QStringLiteral("%1 días cambiarían; desmarque los que deban quedar como "
                                     "están.")
                          .arg(filas)) +
        u' ' + completo);
    // Counts the name row too, so a rename can be put back even when no day differs.
    BitBtnAplicar->setEnabled(GrdVistaPrevia->RowCount() > 0);
}

// The rows sent are those left ticked, each with the change the preview showed it undoes: the
// server refuses the whole apply, naming the day, when one changed meanwhile.
void TFrmRestaurar::BitBtnAplicarClick(QObject*) {
    // Starts from the previewed request, not from the fields, so the moment and interval are those
    // the rows were computed for.
    json pedido = m_jsPedido;
    pedido["apply"] = true;
    // Created up front so that "days" is sent as an empty array when only the name is ticked.
    pedido["days"] = json::array();
    if (m_inPrimerDia == 1 && GrdVistaPrevia->Checked(0)) {
        pedido["name"] = {{"undoes", m_jsVista["name"]["undoes"]["id"]}};
    }
    for (int i = m_inPrimerDia; i < GrdVistaPrevia->RowCount(); ++i) {
        if (GrdVistaPrevia->Checked(i)) {
            // Takes the name row off the index: with a rename listed, grid row 1 is rows[0] and
            // grid row 3 is rows[2].
            const json& fila = m_jsVista["rows"][static_cast<std::size_t>(i - m_inPrimerDia)];
            pedido["days"].push_back(
                {{"fec_cale", fila["fec_cale"]}, {"undoes", fila["undoes"]["id"]}});
        }
    }
    // The name alone is enough to apply; only a selection with neither name nor days stops here.
    if (pedido["days"].empty() && !pedido.contains("name")) {
        qv::ShowMessage(QStringLiteral("Marque al menos un día que restaurar."));
        return;
    }
    json respuesta;
    try {
        respuesta = m_conexion.Call("POST", "/v1/putback/restore", pedido);
    } catch (const SServerError& error) {
        // Only a conflict, HTTP 409, is handled here; any other server error is passed on
        // unchanged to whoever called the handler.
        if (error.Status() != 409) {
            throw;
        }
        // A day changed under the preview: it is read again, so the person sees it now.
        qv::ShowError(error.Message());
        // The preview is asked for again from the fields as they are now, and its rows all come
        // back ticked, so rows unticked before have to be unticked again.
        BtnVistaPreviaClick(nullptr);
        return;
    }
    // The history window asks for this after ShowModal to decide whether to read its list again.
    m_boEscribio = true;
    // One day gives "Restaurado 1 día."; twelve days and the name give "Restaurados 12 días y el
    // nombre del tipo."
    const int escritos = respuesta.value("written", 0);
    QString texto = escritos == 1 ? QStringLiteral("Restaurado 1 día")
                                  : QStringLiteral("Restaurados %1 días").arg(escritos);
    if (respuesta.value("name", false)) {
        texto += QStringLiteral(" y el nombre del tipo");
    }
    qv::ShowMessage(texto + u'.');
    SetModalResult(qv::mrOk);
}

// The history window's own put-back buttons, kept here beside what they open.

// Both write, so an audit user has neither.
void TFrmHistorial::CrearPuestaAtras() {
    const bool auditor = m_conexion.LoginInfo().audit;
    BitBtnDeshacer = new qv::TBitBtn(this, QStringLiteral("BitBtnDeshacer"));
    BitBtnDeshacer->SetCaption(QStringLiteral("&Deshacer"));
    BitBtnDeshacer->SetHint(
        QStringLiteral("El día vuelve a lo que tenía antes del cambio elegido"));
    BitBtnDeshacer->SetBounds(536, 364, 80, 25);
    BitBtnDeshacer->OnClick = [this](QObject* s) { BitBtnDeshacerClick(s); };
    BitBtnDeshacer->setEnabled(!auditor);
    BitBtnRestaurar = new qv::TBitBtn(this, QStringLiteral("BitBtnRestaurar"));
    BitBtnRestaurar->SetCaption(QStringLiteral("&Restaurar..."));
    BitBtnRestaurar->SetBounds(624, 364, 80, 25);
    BitBtnRestaurar->OnClick = [this](QObject* s) { BitBtnRestaurarClick(s); };
    BitBtnRestaurar->setEnabled(!auditor);
}

// Goes from the selected row through m_filas to the change: if m_filas[0] is 4, the first row is
// m_cambios[4]. The pointer leads into m_cambios, so it must not be kept once the list is read
// again.
const json* TFrmHistorial::CambioElegido() const {
    const int fila = LsVwCambios->indexOfTopLevelItem(LsVwCambios->currentItem());
    // With no current item the index is -1; the upper check covers a row that m_filas does not
    // hold.
    if (fila < 0 || static_cast<std::size_t>(fila) >= m_filas.size()) {
        return nullptr;
    }
    return &m_cambios[m_filas[static_cast<std::size_t>(fila)]];
}

void TFrmHistorial::BitBtnDeshacerClick(QObject*) {
    const json* cambio = CambioElegido();
    if (cambio == nullptr) {
        qv::ShowMessage(QStringLiteral("Elija en la lista el cambio que deshacer."));
        return;
    }
    if (DeshacerCambio(m_conexion, *cambio)) {
        m_boEscribio = true;
        // Reads the history again after the undo; cambio may no longer be valid after this call.
        Consultar();
    }
}

// The moment proposed is that of the selected change, so that it is undone with all after it.
void TFrmHistorial::BitBtnRestaurarClick(QObject*) {
    const json* cambio = CambioElegido();
    // With nothing selected the current time is proposed. Either way it only fills the dialog's
    // field, where it can be changed.
    const QDateTime momento = cambio ? QDateTime::fromString(Texto((*cambio)["at"]), Qt::ISODate)
                                     : QDateTime::currentDateTime();
    auto dialogo = qv::TForm::Create<TFrmRestaurar>(m_conexion, m_tipo, momento, this);
    dialogo->ShowModal();
    // Asks whether something was written rather than how the dialog was closed, so cancelling
    // without a write causes no new read.
    if (dialogo->Escribio()) {
        m_boEscribio = true;
        Consultar();
    }
}
