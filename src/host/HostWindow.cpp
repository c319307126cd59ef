#include "host/HostWindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLayout>
#include <QResizeEvent>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWindow>

THostWindow::THostWindow(THostModule& pModulo, QWidget* pPadre)
    : QMainWindow(pPadre), m_modulo(pModulo) {
    setObjectName(QStringLiteral("QuorvaHost"));
    setWindowTitle(QStringLiteral("Quorva"));
    m_area = new QWidget(this);
    m_area->setObjectName(QStringLiteral("AreaModulo"));
    m_area->installEventFilter(this);
    setCentralWidget(m_area);
    m_aviso = new QLabel(m_area);
    m_aviso->setObjectName(QStringLiteral("LblError"));
    m_aviso->setWordWrap(true);
    m_aviso->setAlignment(Qt::AlignCenter);
    m_aviso->hide();
    resize(960, 680);
}

THostWindow::~THostWindow() {
    UnloadModule();
}

std::optional<QString> THostWindow::Incrustar(QvWindowHandle pHandle) {
    QWidget* lForma = QWidget::find(static_cast<WId>(pHandle));
    if (lForma == nullptr) {
        return QStringLiteral("El módulo devolvió una ventana (%1) que no pertenece a este "
                              "programa; no se puede mostrar.")
            .arg(pHandle);
    }
    m_forma = lForma;
    // The form's size before embedding is the size it was designed for: the host window
    // opens at that size, and from then on the module follows the area.
    const QSize lTamano = lForma->size();
    // The id made the form a native window; as a child it is drawn by the host's window, so
    // the native one goes when it is reparented.
    lForma->setAttribute(Qt::WA_NativeWindow, false);
    lForma->setParent(m_area, Qt::Widget);
    lForma->move(0, 0);
    if (lTamano.isValid() && lTamano.width() > 100 && lTamano.height() > 100) {
        layout()->activate();
        resize(size() - m_area->size() + lTamano);
    }
    lForma->show();
    setWindowTitle(lForma->windowTitle().isEmpty()
                       ? QStringLiteral("Quorva")
                       : QStringLiteral("Quorva — %1").arg(lForma->windowTitle()));
    ForwardSize();
    return std::nullopt;
}

void THostWindow::ShowError(const QString& pStMensaje) {
    m_aviso->setText(pStMensaje);
    m_aviso->setGeometry(m_area->rect().adjusted(24, 24, -24, -24));
    m_aviso->show();
}

bool THostWindow::eventFilter(QObject* pObjeto, QEvent* pEvento) {
    if (pObjeto == m_area && pEvento->type() == QEvent::Resize) {
        m_aviso->setGeometry(m_area->rect().adjusted(24, 24, -24, -24));
        ForwardSize();
    }
    return QMainWindow::eventFilter(pObjeto, pEvento);
}

void THostWindow::ForwardSize() {
    if (!m_forma) {
        return;
    }
    if (auto lStError = m_modulo.CambiarTamano(m_area->width(), m_area->height())) {
        statusBar()->showMessage(*lStError);
    }
}

void THostWindow::closeEvent(QCloseEvent* pEvento) {
    UnloadModule();
    QMainWindow::closeEvent(pEvento);
}

// The module frees its own forms: the embedded one leaves the area first, so that the area
// never deletes a window the module still owns.
void THostWindow::UnloadModule() {
    if (m_forma) {
        m_forma->hide();
        m_forma->setParent(nullptr);
    }
    m_modulo.Descargar();
}
