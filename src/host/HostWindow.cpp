#include "host/HostWindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLayout>
#include <QResizeEvent>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWindow>

HostWindow::HostWindow(HostModule& hostModule, QWidget* parent)
    : QMainWindow(parent), m_module(hostModule) {
    setObjectName(QStringLiteral("QuorvaHost"));
    setWindowTitle(QStringLiteral("Quorva"));
    m_area = new QWidget(this);
    m_area->setObjectName(QStringLiteral("AreaModulo"));
    m_area->installEventFilter(this);
    setCentralWidget(m_area);
    m_notice = new QLabel(m_area);
    m_notice->setObjectName(QStringLiteral("LblError"));
    m_notice->setWordWrap(true);
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->hide();
    resize(960, 680);
}

HostWindow::~HostWindow() {
    UnloadModule();
}

std::optional<QString> HostWindow::Embed(QvWindowHandle handle) {
    QWidget* form = QWidget::find(static_cast<WId>(handle));
    if (form == nullptr) {
        return QStringLiteral("El módulo devolvió una ventana (%1) que no pertenece a este "
                              "programa; no se puede mostrar.")
            .arg(handle);
    }
    m_form = form;
    // The form's size before embedding is the size it was designed for: the host window
    // opens at that size, and from then on the module follows the area.
    const QSize designedSize = form->size();
    // The id made the form a native window; as a child it is drawn by the host's window, so
    // the native one goes when it is reparented.
    form->setAttribute(Qt::WA_NativeWindow, false);
    form->setParent(m_area, Qt::Widget);
    form->move(0, 0);
    if (designedSize.isValid() && designedSize.width() > 100 && designedSize.height() > 100) {
        layout()->activate();
        resize(size() - m_area->size() + designedSize);
    }
    form->show();
    setWindowTitle(form->windowTitle().isEmpty()
                       ? QStringLiteral("Quorva")
                       : QStringLiteral("Quorva — %1").arg(form->windowTitle()));
    ForwardSize();
    return std::nullopt;
}

void HostWindow::ShowError(const QString& message) {
    m_notice->setText(message);
    m_notice->setGeometry(m_area->rect().adjusted(24, 24, -24, -24));
    m_notice->show();
}

bool HostWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_area && event->type() == QEvent::Resize) {
        m_notice->setGeometry(m_area->rect().adjusted(24, 24, -24, -24));
        ForwardSize();
    }
    return QMainWindow::eventFilter(watched, event);
}

void HostWindow::ForwardSize() {
    if (!m_form) {
        return;
    }
    if (auto error = m_module.CambiarTamano(m_area->width(), m_area->height())) {
        statusBar()->showMessage(*error);
    }
}

void HostWindow::closeEvent(QCloseEvent* event) {
    UnloadModule();
    QMainWindow::closeEvent(event);
}

// The module frees its own forms: the embedded one leaves the area first, so that the area
// never deletes a window the module still owns.
void HostWindow::UnloadModule() {
    if (m_form) {
        m_form->hide();
        m_form->setParent(nullptr);
    }
    m_module.Unload();
}
