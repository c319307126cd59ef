// The files dialog of a calendar type: export, and import with its preview.

#include "module/UArchivos.h"

#include "suite/OQuorvaCliente/SDCOMConnection.h"
#include "toolkit/widgets/TDialogs.h"
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <map>
#include <set>

namespace {

const QString kFiltroCsv = QStringLiteral("CSV (*.csv)");
const QString kFiltroIcs = QStringLiteral("iCalendar (*.ics)");
// The first entry shows both formats together. The chosen filter does not settle the format of an
// import; CargarArchivo works it out from the path and the first bytes.
const QString kFiltroImportar =
    QStringLiteral("Calendarios (*.csv *.ics);;CSV (*.csv);;iCalendar (*.ics);;Todos (*)");

// The values are the grid's column indexes and must keep the order of the SetColumns call in
// CrearImportar.
enum Columna { colFecha, colArchivo, colGuardado, colEstado, colNombre };

// A null type character gives "-", as for a day with nothing stored; otherwise both characters are
// joined, 'A' and 'B' giving "AB".
QString Clase(QChar pChTipo, QChar pChLabo) {
    return pChTipo.isNull() ? QStringLiteral("-") : QString(pChTipo) + QString(pChLabo);
}

std::string LeerArchivo(const QString& pStArchivo) {
    QFile archivo(pStArchivo);
    // Opened without the text flag, so line ends reach the reader exactly as they are in the file.
    if (!archivo.open(QIODevice::ReadOnly)) {
        throw qv::Exception(QStringLiteral("No se puede leer el archivo «%1»: %2")
                                .arg(pStArchivo, archivo.errorString()));
    }
    const QByteArray bytes = archivo.readAll();
    // The length is passed because the bytes may contain zeros, which would otherwise end the
    // string early and hide them from EsTexto.
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A picture, a spreadsheet's own format or a program: control bytes that no text written as
// UTF-8 or Latin-1 holds. Read as text it would give rows of nonsense instead of saying so.
bool EsTexto(const std::string& pStBytes) {
    return std::none_of(pStBytes.begin(), pStBytes.end(), [](char c) {
        // The cast matters where char is signed: the first UTF-8 byte of "é", 0xC3, would be -61,
        // below 0x20, and accented text would be refused. An empty file passes this test.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f';
    });
}

QString Dias(std::size_t pInCuenta) {
    return pInCuenta == 1 ? QStringLiteral("1 día") : QStringLiteral("%1 días").arg(pInCuenta);
}

} // namespace

TFrmArchivos::TFrmArchivos(QWidget* parent, SDCOMConnection& pCoConexion, SCalendarKey pRcTipo,
                           const QString& pStNombre, bool pBoAuditoria, int pInAnio)
    : qv::TForm(parent, QStringLiteral("FrmArchivos")), m_archivos(pCoConexion, pRcTipo),
      m_tipo(pRcTipo), m_auditoria(pBoAuditoria) {
    Position = qv::TPosition::poOwnerFormCenter;
    SetCaption(QStringLiteral("Archivos del Tipo de Calendario"));
    setFixedSize(600, 432);
    // The name is filled in last, so a percent sign followed by a digit inside it is not taken for
    // a placeholder.
    LblTipo = CrearRotulo(this, QStringLiteral("LblTipo"),
                          QStringLiteral("Tipo de calendario: %1 %2  %3")
                              .arg(pRcTipo.iniTipc)
                              .arg(pRcTipo.codTipc)
                              .arg(pStNombre),
                          8, 8, 584);
    CrearExportar(pInAnio);
    CrearImportar(pInAnio);

    PrgBrArchivos = new qv::TProgressBar(this, QStringLiteral("PrgBrArchivos"));
    PrgBrArchivos->SetBounds(8, 402, 490, 18);

    BitBtnCerrar = new qv::TBitBtn(this, QStringLiteral("BitBtnCerrar"));
    // Closing ends the modal loop as OK does; Escape answers it too.
    BitBtnCerrar->SetKind(qv::TBitBtnKind::bkOK);
    BitBtnCerrar->SetCaption(QStringLiteral("&Cerrar"));
    BitBtnCerrar->Cancel = true;
    BitBtnCerrar->SetBounds(512, 398, 80, 25);
    // Comes last because Vaciar touches the grid, the file label, the save button and the progress
    // bar, and all of them must exist by then.
    Vaciar(m_auditoria ? QStringLiteral("Un usuario de auditoría puede exportar, no importar.")
                       : QStringLiteral("Elija un archivo CSV o iCalendar con «Importar...»."));
}

// The label belongs to its parent, so callers that never change the text again may drop the
// returned pointer.
qv::TLabel* TFrmArchivos::CrearRotulo(QWidget* pPadre, const QString& pStNombre,
                                      const QString& pStTexto, int pInIzquierda, int pInTop,
                                      int pInAncho) {
    auto* rotulo = new qv::TLabel(pPadre, pStNombre);
    rotulo->SetCaption(pStTexto);
    rotulo->SetBounds(pInIzquierda, pInTop, pInAncho, 16);
    return rotulo;
}

qv::TSpinEdit* TFrmArchivos::CrearAnio(QWidget* pPadre, const QString& pStNombre, int pInIzquierda,
                                       int pInTop, int pInAnio) {
    auto* anio = new qv::TSpinEdit(pPadre, pStNombre);
    // The limits come before the value, so that the year is held to 1900 to 3000 and not to
    // whatever limits the spin starts with.
    anio->SetMinValue(1900);
    anio->SetMaxValue(3000);
    anio->SetValue(pInAnio);
    anio->SetMaxLength(4);
    anio->SetBounds(pInIzquierda, pInTop, 60, 23);
    return anio;
}

void TFrmArchivos::CrearExportar(int pInAnio) {
    GrpBxExportar = new qv::TGroupBox(this, QStringLiteral("GrpBxExportar"));
    GrpBxExportar->SetCaption(QStringLiteral("Exportar"));
    GrpBxExportar->SetBounds(8, 28, 584, 84);
    CrearRotulo(GrpBxExportar, QStringLiteral("LblDesde"), QStringLiteral("Del año"), 12, 26, 50);
    SpnEdtDesde = CrearAnio(GrpBxExportar, QStringLiteral("SpnEdtDesde"), 64, 22, pInAnio);
    CrearRotulo(GrpBxExportar, QStringLiteral("LblHasta"), QStringLiteral("al año"), 134, 26, 44);
    // Both spins start at the same year, so an untouched dialog exports exactly that one year.
    SpnEdtHasta = CrearAnio(GrpBxExportar, QStringLiteral("SpnEdtHasta"), 180, 22, pInAnio);

    ChkBxDefecto = new qv::TCheckBox(GrpBxExportar, QStringLiteral("ChkBxDefecto"));
    ChkBxDefecto->SetCaption(QStringLiteral("Con los días sin guardar"));
    ChkBxDefecto->SetBounds(12, 54, 175, 20);
    ChkBxDescanso = new qv::TCheckBox(GrpBxExportar, QStringLiteral("ChkBxDescanso"));
    ChkBxDescanso->SetCaption(QStringLiteral("Con los días de descanso"));
    ChkBxDescanso->SetBounds(190, 54, 180, 20);

    RdGrpFormato = new qv::TRadioGroup(GrpBxExportar, QStringLiteral("RdGrpFormato"));
    RdGrpFormato->SetCaption(QStringLiteral("Formato"));
    // The order counts: BtnExportarClick and ExportarA both take index 1 as iCalendar and anything
    // else as CSV.
    RdGrpFormato->SetItems({QStringLiteral("CSV"), QStringLiteral("iCalendar")});
    RdGrpFormato->SetItemIndex(0);
    RdGrpFormato->SetBounds(380, 12, 110, 64);

    BtnExportar = new qv::TButton(GrpBxExportar, QStringLiteral("BtnExportar"));
    BtnExportar->SetCaption(QStringLiteral("&Exportar..."));
    BtnExportar->SetBounds(500, 32, 75, 25);
    BtnExportar->OnClick = [this](QObject* s) { BtnExportarClick(s); };
}

void TFrmArchivos::CrearImportar(int pInAnio) {
    GrpBxImportar = new qv::TGroupBox(this, QStringLiteral("GrpBxImportar"));
    GrpBxImportar->SetCaption(QStringLiteral("Importar"));
    GrpBxImportar->SetBounds(8, 118, 584, 274);
    CrearRotulo(GrpBxImportar, QStringLiteral("LblAnios"),
                QStringLiteral("Años de un iCalendar: del"), 12, 26, 160);
    SpnEdtImpDesde = CrearAnio(GrpBxImportar, QStringLiteral("SpnEdtImpDesde"), 174, 22, pInAnio);
    CrearRotulo(GrpBxImportar, QStringLiteral("LblAl"), QStringLiteral("al"), 240, 26, 16);
    SpnEdtImpHasta =
        CrearAnio(GrpBxImportar, QStringLiteral("SpnEdtImpHasta"), 260, 22, pInAnio + 1);

    BtnImportar = new qv::TButton(GrpBxImportar, QStringLiteral("BtnImportar"));
    BtnImportar->SetCaption(QStringLiteral("&Importar..."));
    BtnImportar->SetBounds(500, 20, 75, 25);
    BtnImportar->OnClick = [this](QObject* s) { BtnImportarClick(s); };
    // An audit user cannot start an import here; CargarArchivo repeats the check because it can
    // also be called directly with a path.
    BtnImportar->SetEnabled(!m_auditoria);

    LblArchivo = CrearRotulo(GrpBxImportar, QStringLiteral("LblArchivo"), QString(), 12, 52, 560);

    GrdVista = new qv::TStringGrid(GrpBxImportar, QStringLiteral("GrdVista"));
    GrdVista->SetBounds(12, 72, 563, 160);
    // The titles follow the order of Columna. The widths add up to 510 of the grid's 563 pixels.
    GrdVista->SetColumns({QStringLiteral("Fecha"), QStringLiteral("Archivo"),
                          QStringLiteral("Guardado"), QStringLiteral("Estado"),
                          QStringLiteral("Nombre")},
                         {104, 56, 66, 84, 200});

    LblManual = CrearRotulo(GrpBxImportar, QStringLiteral("LblManual"),
                            QStringLiteral("Los días «manual» se cambian solo si los marca."), 12,
                            244, 470);
    BtnGrabar = new qv::TButton(GrpBxImportar, QStringLiteral("BtnGrabar"));
    BtnGrabar->SetCaption(QStringLiteral("&Grabar"));
    BtnGrabar->SetBounds(500, 240, 75, 25);
    BtnGrabar->OnClick = [this](QObject* s) { BtnGrabarClick(s); };
}

void TFrmArchivos::Vaciar(const QString& pStMotivo) {
    // The content goes together with its rows and the save button. Were it kept, BtnGrabarClick
    // could write a file that is no longer on view.
    m_contenido.reset();
    GrdVista->SetRowCount(0);
    LblArchivo->SetCaption(pStMotivo);
    BtnGrabar->SetEnabled(false);
    PrgBrArchivos->SetPosition(0);
}

void TFrmArchivos::BtnExportarClick(QObject*) {
    const bool ics = RdGrpFormato->ItemIndex() == 1;
    // Type A with code 3 from 2024 to 2025 proposes A3-2024-2025.csv, or the same name ending in
    // .ics.
    QString archivo = QStringLiteral("%1%2-%3.%4")
                          .arg(m_tipo.iniTipc)
                          .arg(m_tipo.codTipc)
                          .arg(SpnEdtDesde->Value())
                          .arg(ics ? QStringLiteral("ics") : QStringLiteral("csv"));
    // The variable goes in as the proposed name and comes back as the chosen path; a cancelled
    // dialog writes nothing.
    if (!qv::AskFileToSave(QStringLiteral("Exportar el calendario"), ics ? kFiltroIcs : kFiltroCsv,
                           archivo)) {
        return;
    }
    // A failed export raises, so the message below appears only once the file is complete.
    ExportarA(archivo);
    qv::ShowMessage(QStringLiteral("Se ha exportado el calendario a «%1».").arg(archivo));
}

void TFrmArchivos::ExportarA(const QString& pStArchivo) {
    // Equal years are allowed and mean a single year.
    if (SpnEdtHasta->Value() < SpnEdtDesde->Value()) {
        throw qv::Exception(QStringLiteral("El año final (%1) es anterior al inicial (%2).")
                                .arg(SpnEdtHasta->Value())
                                .arg(SpnEdtDesde->Value()));
    }
    PrgBrArchivos->SetPosition(10);
    SExportRequest pedido;
    // Whole years are exported, both ends included: 2024 to 2025 runs from 1 January 2024 to 31
    // December 2025, 731 days.
    pedido.from = qv::TDateTime::EncodeDate(SpnEdtDesde->Value(), 1, 1);
    pedido.to = qv::TDateTime::EncodeDate(SpnEdtHasta->Value(), 12, 31);
    pedido.format = RdGrpFormato->ItemIndex() == 1 ? SFileFormat::Ics : SFileFormat::Csv;
    pedido.defaults = ChkBxDefecto->Checked();
    pedido.restDays = ChkBxDescanso->Checked();
    // The bytes are produced before the file is opened, so an error in the export never touches
    // the destination.
    const std::string bytes = m_archivos.Export(pedido);
    PrgBrArchivos->SetPosition(70);
    // Written whole or not at all, so an older file is never left half overwritten.
    QSaveFile salida(pStArchivo);
    // The steps run in order and stop at the first failure. A short write counts as one too, and
    // without commit QSaveFile drops its temporary file and leaves the destination alone.
    if (!salida.open(QIODevice::WriteOnly) ||
        salida.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()) ||
        !salida.commit()) {
        PrgBrArchivos->SetPosition(0);
        throw qv::Exception(QStringLiteral("No se pudo escribir el archivo «%1»: %2")
                                .arg(pStArchivo, salida.errorString()));
    }
    PrgBrArchivos->SetPosition(100);
}

void TFrmArchivos::BtnImportarClick(QObject*) {
    QString archivo;
    // Cancelling keeps the preview that is already shown, together with its marks.
    if (!qv::AskFileToOpen(QStringLiteral("Importar un calendario"), kFiltroImportar, archivo)) {
        return;
    }
    CargarArchivo(archivo);
}

void TFrmArchivos::CargarArchivo(const QString& pStArchivo) {
    if (m_auditoria) {
        throw qv::Exception(QStringLiteral("Un usuario de auditoría puede exportar, no importar."));
    }
    // This check and the audit check stand before Vaciar, so a refused call leaves the earlier
    // preview usable; from Vaciar on, the old content is gone whatever happens.
    if (SpnEdtImpHasta->Value() < SpnEdtImpDesde->Value()) {
        throw qv::Exception(QStringLiteral("El año final (%1) es anterior al inicial (%2).")
                                .arg(SpnEdtImpHasta->Value())
                                .arg(SpnEdtImpDesde->Value()));
    }
    // The bare file name in the label is needed later: MostrarVista reads it back and puts its
    // summary behind it.
    Vaciar(QFileInfo(pStArchivo).fileName());
    PrgBrArchivos->SetPosition(10);
    try {
        const std::string bytes = LeerArchivo(pStArchivo);
        if (!EsTexto(bytes)) {
            throw qv::Exception(
                QStringLiteral("«%1» no es un archivo de texto: elija un archivo CSV o iCalendar "
                               "(.csv, .ics) guardado como texto.")
                    .arg(QFileInfo(pStArchivo).fileName()));
        }
        // The first 64 bytes accompany the path for the guess; a shorter file simply gives all it
        // has. The two years bound the reading and are taken from the spins at this moment, so
        // changing them later needs a new import.
        auto contenido = m_archivos.Read(bytes, GuessFileFormat(pStArchivo, bytes.substr(0, 64)),
                                         std::chrono::year(SpnEdtImpDesde->Value()),
                                         std::chrono::year(SpnEdtImpHasta->Value()),
                                         QFileInfo(pStArchivo).fileName());
        PrgBrArchivos->SetPosition(40);
        const std::vector<SImportRow> filas = m_archivos.Preview(contenido);
        // Copied before the move in the next statement, after which the contents of the local
        // variable can no longer be relied on.
        const std::vector<qv::calendar::files::FileProblem> fuera = contenido.leftOut;
        // Kept only after Preview has succeeded, so the content that can be saved is one whose
        // rows could be worked out.
        m_contenido = std::move(contenido);
        MostrarVista(filas);
        // What the preview does not show is told, with why, so that no event is lost unseen.
        if (!fuera.empty()) {
            QString texto = QStringLiteral("Del archivo «%1» se ha dejado fuera:")
                                .arg(QFileInfo(pStArchivo).fileName());
            for (const auto& nota : fuera) {
                texto += QStringLiteral("\n%1: %2")
                             .arg(QString::fromStdString(nota.where),
                                  QString::fromStdString(nota.message));
            }
            qv::ShowMessage(texto + QStringLiteral("\nPara importar otros años, elíjalos en «Años "
                                                   "de un iCalendar» y vuelva a importar."));
        }
    } catch (...) {
        // A failure at any step empties the preview again and disables saving, then the same error
        // goes on to the caller.
        Vaciar(QStringLiteral("%1: no se puede importar.").arg(QFileInfo(pStArchivo).fileName()));
        throw;
    }
}

// Serves a fresh import as well as the refresh after saving. The label must hold only the file
// name when this is called, since the summary is appended to it.
void TFrmArchivos::MostrarVista(const std::vector<SImportRow>& pArFilas) {
    GrdVista->SetRowCount(static_cast<int>(pArFilas.size()));
    std::map<QString, int> cuenta;
    for (int i = 0; i < static_cast<int>(pArFilas.size()); ++i) {
        const SImportRow& fila = pArFilas[static_cast<std::size_t>(i)];
        GrdVista->SetCell(colFecha, i, fila.fecha);
        GrdVista->SetCell(colArchivo, i, Clase(fila.tipDias, fila.indLabo));
        GrdVista->SetCell(colGuardado, i, Clase(fila.storedTipDias, fila.storedIndLabo));
        GrdVista->SetCell(colEstado, i, fila.status);
        GrdVista->SetCell(colNombre, i, fila.nombre);
        // Manual days get a box to mark; BtnGrabarClick collects the marks, and they are the
        // user's consent to change those days.
        if (fila.status == u"manual") {
            GrdVista->SetCheckable(i, false);
        }
        ++cuenta[fila.status];
        if (i % 256 == 0) {
            // Moves the bar from 40 towards 90, once every 256 rows: row 512 of 1000 gives 40 + 25
            // = 65. The division is reached only with at least one row.
            PrgBrArchivos->SetPosition(40 + 50 * i / static_cast<int>(pArFilas.size()));
        }
    }
    // A status that no row has reads as 0, because the map creates the missing entry. Three rows,
    // two new and one changed, give "3 días; nuevos: 2, cambian: 1" with zeros for the rest.
    LblArchivo->SetCaption(QStringLiteral("%1 — %2; nuevos: %3, cambian: %4, sin cambio: "
                                          "%5, manuales: %6.")
                               .arg(LblArchivo->Caption())
                               .arg(Dias(pArFilas.size()))
                               .arg(cuenta[QStringLiteral("nuevo")])
                               .arg(cuenta[QStringLiteral("cambia")])
                               .arg(cuenta[QStringLiteral("sin cambio")])
                               .arg(cuenta[QStringLiteral("manual")]));
    // A file that gives no rows leaves nothing to save, so the button stays disabled.
    BtnGrabar->SetEnabled(!m_auditoria && !pArFilas.empty());
    PrgBrArchivos->SetPosition(100);
}

void TFrmArchivos::BtnGrabarClick(QObject*) {
    if (!m_contenido) {
        return;
    }
    std::set<QString> marcados;
    for (int i = 0; i < GrdVista->RowCount(); ++i) {
        if (GrdVista->Checked(i)) {
            // The date text of the row is the key by which Apply learns which days were marked; it
            // is the same text Preview supplied, so its format must not be changed for display
            // alone.
            marcados.insert(GrdVista->Cell(colFecha, i));
        }
    }
    PrgBrArchivos->SetPosition(30);
    // Apply receives the whole content, not only the marked rows; the marks are an addition to it.
    const SImportResult hecho = m_archivos.Apply(*m_contenido, marcados);
    // Once true it stays true, so a second save that writes 0 days does not hide that an earlier
    // one wrote some.
    m_grabado = m_grabado || hecho.written > 0;
    // Cuts the old summary off, "a.csv — 3 días; ..." becoming "a.csv"; otherwise MostrarVista
    // would add a second summary behind the first.
    const QString titulo = LblArchivo->Caption().section(QStringLiteral(" — "), 0, 0);
    LblArchivo->SetCaption(titulo);
    // The statuses after the write: what was new or changed now reads "sin cambio".
    MostrarVista(m_archivos.Preview(*m_contenido));
    qv::ShowMessage(hecho.written == 1
                        ? QStringLiteral("Se ha grabado 1 día.")
                        : QStringLiteral("Se han grabado %1 días.").arg(hecho.written));
}
