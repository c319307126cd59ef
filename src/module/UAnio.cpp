// The year window: the painted year, its spin and its printing. The page itself is drawn by
// TPaginaAnio, so the window, the printer and the PDF show the same year.

#include "module/UAnio.h"

#include "suite/OQuorvaCliente/SDCOMConnection.h"
#include "toolkit/types/QvException.h"
#include <QDateTime>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

namespace {

// The strip of controls takes the top 40 pixels and the page lies under it; with the 8 pixels the
// constructor adds, the client area is 980 by 740. The page's 980 by 692 is a ratio of about
// 1.416, close to the 1.414 of a landscape A4 sheet.
constexpr int kAncho = 980;
constexpr int kAltoPagina = 692;
constexpr int kArribaPagina = 40;

// Keeps day and month in another year, cut to the length of the month: 29 February 2024 taken to
// 2023 gives 28 February, where the plain day would give an invalid date. pFecha must be valid.
QDate MismoDiaEnAnio(const QDate& pFecha, int pInAnio) {
    const QDate primero(pInAnio, pFecha.month(), 1);
    return QDate(pInAnio, pFecha.month(), qMin(pFecha.day(), primero.daysInMonth()));
}

} // namespace

TPntAnio::TPntAnio(QWidget* pPadre, const QString& pStNombre) : QWidget(pPadre) {
    setObjectName(pStNombre);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background with this attribute, so paintEvent must cover the whole
    // widget itself, even while there is no page.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPntAnio::Mostrar(const TRcPaginaAnio* pPagina, const QDate& pSeleccion) {
    // Only the pointer is kept, so the page must outlive its display here. TFrmAnio passes the
    // address of its own member and calls again after each read, which repaints the new contents
    // behind the same address.
    m_pagina = pPagina;
    m_seleccion = pSeleccion;
    update();
}

QPoint TPntAnio::CentroDelDia(const QDate& pFecha) const {
    // Painting, hit testing and this method all pass the same rect(); a different rectangle in one
    // of them would separate the cells seen from the cells clicked.
    return TPaginaAnio::RectanguloDelDia(QRectF(rect()), pFecha).center().toPoint();
}

void TPntAnio::paintEvent(QPaintEvent*) {
    QPainter pintor(this);
    pintor.fillRect(rect(), Qt::white);
    if (m_pagina == nullptr) {
        return;
    }
    TPaginaAnio::Dibujar(pintor, QRectF(rect()), *m_pagina, false, m_seleccion);
}

void TPntAnio::mousePressEvent(QMouseEvent* pEvento) {
    setFocus(Qt::MouseFocusReason);
    if (m_pagina == nullptr) {
        return;
    }
    if (const auto dia =
            TPaginaAnio::DiaEnPunto(QRectF(rect()), m_pagina->Anio.year, pEvento->position())) {
        Seleccionar(*dia);
    }
}

// Qt delivers the first click of the pair as a press, so the day is already selected when this
// runs. The day is still looked up again from the pointer, and a double click that meets no day
// chooses nothing.
void TPntAnio::mouseDoubleClickEvent(QMouseEvent* pEvento) {
    if (m_pagina == nullptr) {
        return;
    }
    const auto dia =
        TPaginaAnio::DiaEnPunto(QRectF(rect()), m_pagina->Anio.year, pEvento->position());
    if (dia && OnElegir) {
        qv::InvokeAsUser([&] { OnElegir(*dia); });
    }
}

void TPntAnio::keyPressEvent(QKeyEvent* pEvento) {
    // Without a page or a valid selection there is nothing to move from, so the key goes on to the
    // base class.
    if (m_pagina == nullptr || !m_seleccion.isValid()) {
        QWidget::keyPressEvent(pEvento);
        return;
    }
    QDate destino;
    switch (pEvento->key()) {
    case Qt::Key_Left:
        destino = m_seleccion.addDays(-1);
        break;
    case Qt::Key_Right:
        destino = m_seleccion.addDays(1);
        break;
    case Qt::Key_Up:
        destino = m_seleccion.addDays(-7);
        break;
    case Qt::Key_Down:
        destino = m_seleccion.addDays(7);
        break;
    case Qt::Key_PageUp:
        // addMonths cuts the day to the length of the month: PageUp from 31 March lands on the
        // last day of February, and PageDown from there gives 28 or 29 March, not the 31st.
        destino = m_seleccion.addMonths(-1);
        break;
    case Qt::Key_PageDown:
        destino = m_seleccion.addMonths(1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (OnElegir) {
            // The handler receives a reference, so it gets a copy that stays the same even if the
            // selection changes while it runs.
            const QDate elegida = m_seleccion;
            qv::InvokeAsUser([&] { OnElegir(elegida); });
        }
        return;
    default:
        // The base class ignores keys it does not use, which lets them travel on to the form,
        // Escape among them.
        QWidget::keyPressEvent(pEvento);
        return;
    }
    // The selection stays inside the shown year; the spin moves between years.
    if (destino.year() == m_pagina->Anio.year) {
        Seleccionar(destino);
    }
}

void TPntAnio::Seleccionar(const QDate& pFecha) {
    if (pFecha == m_seleccion) {
        return;
    }
    m_seleccion = pFecha;
    update();
}

TFrmAnio::TFrmAnio(QWidget* parent) : qv::TForm(parent, QStringLiteral("FrmAnio")) {
    Position = qv::TPosition::poOwnerFormCenter;
    SetCaption(QStringLiteral("Año del Tipo de Calendario"));
    SetClientSize(kAncho, kArribaPagina + kAltoPagina + 8);
    // The suite's small dialog font, as in the main form, so the strip of controls fits.
    QFont fuente(QStringLiteral("DejaVu Sans"));
    fuente.setPixelSize(11);
    setFont(fuente);

    LblAnio = new qv::TLabel(this, QStringLiteral("LblAnio"));
    LblAnio->SetCaption(QStringLiteral("&Año:"));
    LblAnio->SetBounds(10, 12, 34, 16);
    SpnEdtAnio = new qv::TSpinEdit(this, QStringLiteral("SpnEdtAnio"));
    SpnEdtAnio->SetMinValue(1900);
    SpnEdtAnio->SetMaxValue(3000);
    // The starting value is set before OnChange is bound. Bound earlier, the change could start a
    // read while there is no connection, and LeerAnio raises in that case.
    SpnEdtAnio->SetValue(1900);
    SpnEdtAnio->SetMaxLength(4);
    SpnEdtAnio->SetBounds(46, 8, 64, 23);
    LblAnio->setBuddy(SpnEdtAnio);
    SpnEdtAnio->OnChange = [this](QObject* s) { SpnEdtAnioChange(s); };

    // Each row holds the address of the member that the loop fills, so the handlers below may use
    // the buttons only after it. With a width of 80 they end at 970, ten pixels from the right
    // edge.
    const struct {
        qv::TButton** boton;
        const char* nombre;
        const char* rotulo;
        int izquierda;
    } botones[] = {
        {&BtnImprimir, "BtnImprimir", "&Imprimir...", 720},
        {&BtnPdf, "BtnPdf", "&PDF...", 805},
        {&BtnCerrar, "BtnCerrar", "&Cerrar", 890},
    };
    for (const auto& b : botones) {
        *b.boton = new qv::TButton(this, QString::fromLatin1(b.nombre));
        (*b.boton)->SetCaption(QString::fromUtf8(b.rotulo));
        (*b.boton)->SetBounds(b.izquierda, 7, 80, 25);
    }
    BtnImprimir->OnClick = [this](QObject* s) { BtnImprimirClick(s); };
    BtnPdf->OnClick = [this](QObject* s) { BtnPdfClick(s); };
    BtnCerrar->ModalResult = qv::mrCancel;
    BtnCerrar->Cancel = true;

    PntAnio = new TPntAnio(this, QStringLiteral("PntAnio"));
    PntAnio->setGeometry(0, kArribaPagina, kAncho, kAltoPagina);
    PntAnio->OnElegir = [this](const QDate& d) { Elegir(d); };
    // The page takes the focus on showing, so the arrow keys move the selection at once instead of
    // changing the year in the spin.
    OnShow = [this](QObject*) { PntAnio->setFocus(); };
}

void TFrmAnio::Preparar(SDCOMConnection& pConexion, const SCalendarKey& pClave,
                        const QString& pStEmpresa, const QString& pStUsuario, const QDate& pFecha) {
    // Only the address is stored, and later year changes read through it, so the connection must
    // live as long as the window is in use.
    m_conexion = &pConexion;
    m_clave = pClave;
    m_empresa = pStEmpresa;
    m_usuario = pStUsuario;
    // Clears the choice of an earlier showing, so that FechaElegida is invalid until a day is
    // chosen.
    m_elegida = QDate();
    // Read before the spin moves: in the other order the change handler would meet a different
    // year and make a request of its own.
    LeerAnio(pFecha.year(), pFecha);
    // The spin follows the year read; its change handler finds the years equal.
    SpnEdtAnio->SetValue(pFecha.year());
}

void TFrmAnio::LeerAnio(int pInAnio, const QDate& pSeleccion) {
    if (m_conexion == nullptr) {
        throw qv::Exception(QStringLiteral("La ventana del año no sabe qué tipo de calendario "
                                           "mostrar; ábrala desde \"Año...\"."));
    }
    SWorkingDays dias(*m_conexion, m_clave);
    ++m_lecturas;
    // The page is completed in a local variable. If either read raises, m_pagina and the painted
    // year stay as they were, though the attempt has already been counted.
    TRcPaginaAnio pagina = LeerPaginaAnio(dias, pInAnio);
    LeerNombresDeFestivos(*m_conexion, m_clave, pagina);
    pagina.Empresa = m_empresa;
    m_pagina = std::move(pagina);
    SetCaption(QStringLiteral("Año %1 - %2").arg(pInAnio).arg(m_pagina.NombreTipo));
    PntAnio->Mostrar(&m_pagina, pSeleccion);
}

void TFrmAnio::SpnEdtAnioChange(QObject*) {
    const int anio = SpnEdtAnio->Value();
    if (anio == m_pagina.Anio.year) {
        return;
    }
    // The selection follows to the new year, as from 15 August 2024 to 15 August 2025; without a
    // valid one it starts at 1 January.
    LeerAnio(anio,
             MismoDiaEnAnio(
                 PntAnio->Seleccion().isValid() ? PntAnio->Seleccion() : QDate(anio, 1, 1), anio));
}

void TFrmAnio::Elegir(const QDate& pFecha) {
    // The date is stored before the modal result ends the dialog, so the caller finds it after
    // mrOk.
    m_elegida = pFecha;
    SetModalResult(qv::mrOk);
}

TRcPaginaAnio TFrmAnio::PaginaImpresa() const {
    // User and time are stamped on a copy: the page on screen stays without them, and every
    // printing or PDF carries its own time.
    TRcPaginaAnio pagina = m_pagina;
    pagina.Usuario = m_usuario;
    pagina.Hora = QDateTime::currentDateTime();
    return pagina;
}

void TFrmAnio::BtnImprimirClick(QObject*) {
    QPrinter impresora(QPrinter::HighResolution);
    // Set before the dialog opens, as its initial choice. The user may change the paper, so the
    // drawing below takes its size from the printer afterwards.
    impresora.setPageOrientation(QPageLayout::Landscape);
    impresora.setPageSize(QPageSize(QPageSize::A4));
    impresora.setDocName(TPaginaAnio::Titulo(m_pagina));
    QPrintDialog dialogo(&impresora, this);
    dialogo.setObjectName(QStringLiteral("DlgImprimirAnio"));
    dialogo.setWindowTitle(QStringLiteral("Imprimir el año"));
    if (dialogo.exec() != QDialog::Accepted) {
        return;
    }
    QPainter pintor;
    if (!pintor.begin(&impresora)) {
        throw qv::Exception(QStringLiteral("No se pudo empezar la impresión en «%1»; compruebe "
                                           "la impresora y vuelva a intentarlo.")
                                .arg(impresora.printerName()));
    }
    TPaginaAnio::Dibujar(pintor, QRectF(0, 0, impresora.width(), impresora.height()),
                         PaginaImpresa(), true);
    // Ended by hand because the painter's destructor would finish the job without reporting a
    // failure.
    if (!pintor.end()) {
        throw qv::Exception(QStringLiteral("La impresión del año en «%1» no terminó; compruebe "
                                           "la impresora y vuelva a intentarlo.")
                                .arg(impresora.printerName()));
    }
}

void TFrmAnio::BtnPdfClick(QObject*) {
    // Type A with code 3 in 2025 proposes calendario-A-3-2025.pdf.
    const QString propuesto = QStringLiteral("calendario-%1-%2-%3.pdf")
                                  .arg(m_pagina.IniTipc)
                                  .arg(m_pagina.CodigoTipo)
                                  .arg(m_pagina.Anio.year);
    QFileDialog dialogo(this, QStringLiteral("Guardar el año en PDF"), qv::StartPathFor(propuesto),
                        QStringLiteral("Documentos PDF (*.pdf)"));
    dialogo.setObjectName(QStringLiteral("DlgPdfAnio"));
    qv::PrepareFileDialog(dialogo);
    dialogo.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets this one, so "anual" is saved as anual.pdf.
    dialogo.setDefaultSuffix(QStringLiteral("pdf"));
    if (dialogo.exec() != QDialog::Accepted || dialogo.selectedFiles().isEmpty()) {
        return;
    }
    TPaginaAnio::EscribirPdf(dialogo.selectedFiles().front(), PaginaImpresa());
}
