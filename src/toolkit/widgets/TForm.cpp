#include "TForm.h"

#include "TControl.h"
#include "TStdCtrls.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>

namespace qv {

TForm::TForm(QWidget* parent, const QString& name) : QWidget(parent, Qt::Window) {
    setObjectName(name);
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Key preview must see keys before any child, so the form listens at the application.
    qApp->installEventFilter(this);
}

TForm::~TForm() {
    if (qApp) {
        qApp->removeEventFilter(this);
    }
}

void TForm::DoCreate() {
    Invocar(OnCreate, this);
}

int TForm::ComponentCount() const {
    int count = 0;
    for (const auto& component : m_components) {
        count += component ? 1 : 0;
    }
    return count;
}

QObject* TForm::Components(int index) const {
    int seen = 0;
    for (const auto& component : m_components) {
        if (!component) {
            continue;
        }
        if (seen == index) {
            return component.data();
        }
        ++seen;
    }
    throw Exception(QStringLiteral("Índice de componente fuera de límites (%1)").arg(index));
}

void TForm::AgregarComponente(QObject* component) {
    for (const auto& known : m_components) {
        if (known == component) {
            return;
        }
    }
    m_components.emplace_back(component);
}

QWidget* TForm::ActiveControl() const {
    QWidget* focused = focusWidget();
    // An inner editor (the line edit of a spin box) stands for the control that holds it.
    for (QWidget* w = focused; w && w != this; w = w->parentWidget()) {
        for (const auto& component : m_components) {
            if (component == w) {
                return w;
            }
        }
    }
    return focused;
}

void TForm::SetActiveControl(QWidget* control) {
    if (control) {
        control->setFocus(Qt::OtherFocusReason);
    }
}

void TForm::SelectNext(bool forward) {
    focusNextPrevChild(forward);
}

int TForm::ShowModal() {
    m_modalResult = mrNone;
    m_inModal = true;
    setWindowModality(Qt::ApplicationModal);
    show();
    TDialogRequest request;
    request.kind = TDialogRequest::Kind::ModalForm;
    request.form = this;
    int answer = mrCancel;
    try {
        answer = MostrarDialogo(request);
    } catch (...) {
        m_inModal = false;
        hide();
        throw;
    }
    m_inModal = false;
    if (m_modalResult == mrNone) {
        m_modalResult = answer;
    }
    hide();
    return m_modalResult;
}

void TForm::SetModalResult(int result) {
    m_modalResult = result;
    if (result != mrNone && m_loop) {
        m_loop->quit();
    }
}

int TForm::EjecutarBucleModal() {
    if (m_modalResult != mrNone) {
        return m_modalResult;
    }
    QEventLoop loop;
    m_loop = &loop;
    loop.exec(QEventLoop::DialogExec);
    m_loop = nullptr;
    return m_modalResult == mrNone ? mrCancel : m_modalResult;
}

void TForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) {
        return;
    }
    InvocarPorUsuario(OnShow, this);
}

void TForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    AlinearHijos(this);
    InvocarPorUsuario(OnResize, this);
}

void TForm::closeEvent(QCloseEvent* event) {
    // The close box ends a modal showing with Cancel, as on the desktop.
    if (m_inModal && m_modalResult == mrNone) {
        SetModalResult(mrCancel);
    }
    QWidget::closeEvent(event);
}

void TForm::keyPressEvent(QKeyEvent* event) {
    // Escape that no control used presses the form's cancel button, as on the desktop.
    if (event->key() == Qt::Key_Escape) {
        for (TButton* button : findChildren<TButton*>()) {
            if (button->Cancel && button->isVisible() && button->isEnabled()) {
                event->accept();
                button->click();
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}

bool TForm::EsDeEstaForma(QObject* watched) const {
    auto* widget = qobject_cast<QWidget*>(watched);
    return widget && (widget == this || isAncestorOf(widget));
}

bool TForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || m_resending || !KeyPreview || !OnKeyPress) {
        return false;
    }
    if (!EsDeEstaForma(watched)) {
        return false;
    }
    // A key a control leaves unused travels up to its parents; it is previewed once, where
    // it first arrives: at the focused control.
    QWidget* focused = focusWidget();
    if (watched != (focused ? focused : this)) {
        return false;
    }
    return PrevisualizarTecla(watched, static_cast<QKeyEvent*>(event));
}

bool TForm::PrevisualizarTecla(QObject* receiver, QKeyEvent* event) {
    const QString text = event->text();
    if (text.size() != 1) {
        return false;
    }
    QChar key = text.at(0);
    const QChar typed = key;
    InvocarPorUsuario([&] { OnKeyPress(this, key); });
    if (key == QChar(0)) {
        return true;
    }
    if (key == typed) {
        return false;
    }
    // The control receives the character the handler chose instead of the one typed.
    QKeyEvent changed(QEvent::KeyPress, event->key(), event->modifiers(), QString(key),
                      event->isAutoRepeat(), event->count());
    m_resending = true;
    QCoreApplication::sendEvent(receiver, &changed);
    m_resending = false;
    return true;
}

} // namespace qv
