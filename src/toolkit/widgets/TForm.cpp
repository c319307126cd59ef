#include "toolkit/widgets/TForm.h"

#include "toolkit/widgets/TControl.h"
#include "toolkit/widgets/TStdCtrls.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QRadioButton>
#include <QScreen>
#include <algorithm>

namespace qv {

namespace {

// Siblings in reading order: sorted from the top, a control joins the line of the one that
// opened it when its top lies above that one's middle; each line runs from left to right.
std::vector<QWidget*> InReadingOrder(std::vector<QWidget*> controls) {
    std::stable_sort(controls.begin(), controls.end(), [](QWidget* a, QWidget* b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    std::vector<QWidget*> order;
    for (std::size_t start = 0; start < controls.size();) {
        const QRect first = controls[start]->geometry();
        std::size_t end = start + 1;
        while (end < controls.size() && controls[end]->y() < first.center().y()) {
            ++end;
        }
        std::stable_sort(controls.begin() + static_cast<std::ptrdiff_t>(start),
                         controls.begin() + static_cast<std::ptrdiff_t>(end),
                         [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
        order.insert(order.end(), controls.begin() + static_cast<std::ptrdiff_t>(start),
                     controls.begin() + static_cast<std::ptrdiff_t>(end));
        start = end;
    }
    return order;
}

bool TakesTabFocus(const QWidget* control) {
    const QWidget* target = control->focusProxy() ? control->focusProxy() : control;
    return (target->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

void AddTabStops(const QWidget* container, std::vector<QWidget*>& stops) {
    std::vector<QWidget*> children;
    for (QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // A control outside the rectangle its parent shows is cut away entirely: no one sees it.
        if (child->isWindow() || !child->isVisibleTo(container) || !child->isEnabled() ||
            !container->rect().intersects(child->geometry())) {
            continue;
        }
        children.push_back(child);
    }
    // Exclusive radio items are one stop, as on the desktop: the checked one, else the first.
    const QRadioButton* chosenRadio = nullptr;
    for (QWidget* child : children) {
        auto* radio = qobject_cast<QRadioButton*>(child);
        if (radio != nullptr && radio->autoExclusive() && radio->isChecked()) {
            chosenRadio = radio;
        }
    }
    bool seenRadio = false;
    for (QWidget* child : InReadingOrder(std::move(children))) {
        auto* radio = qobject_cast<QRadioButton*>(child);
        if (radio != nullptr && radio->autoExclusive()) {
            const bool isStop = chosenRadio != nullptr ? radio == chosenRadio : !seenRadio;
            seenRadio = true;
            if (!isStop) {
                continue;
            }
        }
        // A control that takes the focus is one stop with whatever it is made of (the edit
        // inside a spin box); a container passes the visit on to its controls.
        if (TakesTabFocus(child)) {
            stops.push_back(child);
            continue;
        }
        AddTabStops(child, stops);
    }
}

} // namespace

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
    Invoke(OnCreate, this);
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

void TForm::AddComponent(QObject* component) {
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

std::vector<QWidget*> TForm::TabOrder() const {
    std::vector<QWidget*> stops;
    AddTabStops(this, stops);
    return stops;
}

bool TForm::focusNextPrevChild(bool next) {
    const std::vector<QWidget*> stops = TabOrder();
    if (stops.empty()) {
        return false;
    }
    const QWidget* focused = focusWidget();
    const auto found = std::find_if(stops.begin(), stops.end(), [focused](QWidget* p) {
        return focused != nullptr && (p == focused || p->isAncestorOf(focused));
    });
    const int count = static_cast<int>(stops.size());
    int index = 0;
    if (found == stops.end()) {
        index = next ? 0 : count - 1;
    } else {
        const int from = static_cast<int>(found - stops.begin());
        index = (from + (next ? 1 : count - 1)) % count;
    }
    stops[static_cast<std::size_t>(index)]->setFocus(next ? Qt::TabFocusReason
                                                          : Qt::BacktabFocusReason);
    return true;
}

// A top-level window with no place of its own opens at the screen's corner; one that belongs
// to a form opens over it instead, kept inside the screen that form is on.
void TForm::PlaceForShowing() {
    if (Position != TPosition::poOwnerFormCenter) {
        return;
    }
    QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    if (owner == nullptr || !owner->isVisible()) {
        owner = QApplication::activeWindow();
    }
    if (owner == nullptr || owner == this) {
        return;
    }
    QRect place(QPoint(), frameGeometry().size());
    place.moveCenter(owner->frameGeometry().center());
    if (const QScreen* screen = owner->screen()) {
        const QRect area = screen->availableGeometry();
        place.moveLeft(
            qBound(area.left(), place.left(), qMax(area.left(), area.right() - place.width())));
        place.moveTop(
            qBound(area.top(), place.top(), qMax(area.top(), area.bottom() - place.height())));
    }
    move(place.topLeft());
}

int TForm::ShowModal() {
    m_modalResult = mrNone;
    m_inModal = true;
    setWindowModality(Qt::ApplicationModal);
    PlaceForShowing();
    show();
    TDialogRequest request;
    request.kind = TDialogRequest::Kind::ModalForm;
    request.form = this;
    int answer = mrCancel;
    try {
        answer = ShowDialog(request);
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

int TForm::RunModalLoop() {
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
    InvokeAsUser(OnShow, this);
}

void TForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    AlignChildren(this);
    InvokeAsUser(OnResize, this);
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

bool TForm::BelongsToForm(QObject* watched) const {
    auto* widget = qobject_cast<QWidget*>(watched);
    return widget && (widget == this || isAncestorOf(widget));
}

bool TForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || m_resending || !KeyPreview || !OnKeyPress) {
        return false;
    }
    if (!BelongsToForm(watched)) {
        return false;
    }
    // A key a control leaves unused travels up to its parents; it is previewed once, where
    // it first arrives: at the focused control.
    QWidget* focused = focusWidget();
    if (watched != (focused ? focused : this)) {
        return false;
    }
    return PreviewKey(watched, static_cast<QKeyEvent*>(event));
}

bool TForm::PreviewKey(QObject* receiver, QKeyEvent* event) {
    const QString text = event->text();
    if (text.size() != 1) {
        return false;
    }
    QChar key = text.at(0);
    const QChar typed = key;
    InvokeAsUser([&] { OnKeyPress(this, key); });
    if (key == QChar(0)) {
        return true;
    }
    if (key == typed) {
        return false;
    }
    // The control receives the character the handler chose instead of the one typed.
    // The count came from a QKeyEvent, which keeps it as a quint16, so it goes back unchanged.
    QKeyEvent changed(QEvent::KeyPress, event->key(), event->modifiers(), QString(key),
                      event->isAutoRepeat(), static_cast<quint16>(event->count()));
    m_resending = true;
    QCoreApplication::sendEvent(receiver, &changed);
    m_resending = false;
    return true;
}

} // namespace qv
