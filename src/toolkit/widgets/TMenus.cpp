/*
 * Wraps Qt menus and actions as named components with event handlers. A popup creates its items,
 * each item puts its own action into the popup's QMenu, and a click on that action raises OnClick.
 * AttachPopupMenu ties a popup to a control through a dynamic property and the control's context
 * menu signal.
 */
#include "toolkit/widgets/TMenus.h"
#include "toolkit/types/Index.h"

#include "toolkit/types/QvException.h"

#include <QAction>
#include <QMenu>
#include <QVariant>
#include <QWidget>

namespace qv {

TMenuItem::TMenuItem(QObject* owner, const QString& name, const QString& caption, QMenu* menu)
    : QObject(owner), m_action(new QAction(this)) {
    setObjectName(name);
    // A separator keeps no text and no check mark: the style would draw the "-" beside the line.
    if (caption == QStringLiteral("-")) {
        m_action->setSeparator(true);
    } else {
        m_action->setText(caption);
        m_action->setCheckable(true);
    }
    menu->addAction(m_action);
    RegisterComponent(this);
    QObject::connect(m_action, &QAction::triggered, this, [this] {
        // Qt flips a checkable action on a click; the suite's marks move only from code.
        m_action->setChecked(!m_action->isChecked());
        InvokeAsUser(OnClick, this);
    });
}

QString TMenuItem::Caption() const {
    return m_action->isSeparator() ? QStringLiteral("-") : m_action->text();
}
bool TMenuItem::Checked() const {
    return m_action->isChecked();
}
void TMenuItem::SetChecked(bool checked) {
    m_action->setChecked(checked);
}
bool TMenuItem::Enabled() const {
    return m_action->isEnabled();
}
bool TMenuItem::Visible() const {
    return m_action->isVisible();
}
void TMenuItem::Click() {
    // Raises OnClick without going through the action, so the enabled state is not checked here.
    Invoke(OnClick, this);
}

// The QMenu gets no parent, so the destructor has to delete it.
TPopupMenu::TPopupMenu(QObject* owner, const QString& name) : QObject(owner), m_menu(new QMenu) {
    setObjectName(name);
    m_menu->setObjectName(name + QStringLiteral("Menu"));
    RegisterComponent(this);
}

TPopupMenu::~TPopupMenu() {
    delete m_menu;
}

TMenuItem* TPopupMenu::Add(const QString& name, const QString& caption) {
    // The item is owned by the popup's owner, not by the popup, and its action belongs to the
    // item, so deleting the QMenu frees neither.
    auto* item = new TMenuItem(parent(), name, caption, m_menu);
    m_items.push_back(item);
    return item;
}

TMenuItem* TPopupMenu::Items(int index) const {
    if (index < 0 || index >= Count()) {
        throw Exception(QStringLiteral("Índice de menú fuera de límites (%1)").arg(index));
    }
    return m_items.at(qv::Index(index));
}

void TPopupMenu::Prepare() {
    Invoke(OnPopup, this);
}

void TPopupMenu::Popup(const QPoint& globalPos) {
    // OnPopup runs before the menu appears, so its handler can still change the items about to be
    // shown.
    InvokeAsUser(OnPopup, this);
    m_menu->popup(globalPos);
}

void AttachPopupMenu(QWidget* control, TPopupMenu* menu) {
    control->setProperty("qvPopupMenu", QVariant::fromValue(static_cast<QObject*>(menu)));
    control->setContextMenuPolicy(menu ? Qt::CustomContextMenu : Qt::NoContextMenu);
    // Runs before the null check so that detaching also stops the old menu, and attaching twice
    // doesn't open two. It drops every connection to this signal of the control.
    QObject::disconnect(control, &QWidget::customContextMenuRequested, nullptr, nullptr);
    if (!menu) {
        return;
    }
    // With the menu as context object, Qt drops the connection when the menu is destroyed, so the
    // lambda can't run with a dangling pointer.
    QObject::connect(
        control, &QWidget::customContextMenuRequested, menu,
        [control, menu](const QPoint& pos) { menu->Popup(control->mapToGlobal(pos)); });
}

TPopupMenu* PopupMenuOf(const QWidget* control) {
    auto* object = control->property("qvPopupMenu").value<QObject*>();
    // A control without the property yields a null object, and so a null result.
    return dynamic_cast<TPopupMenu*>(object);
}

} // namespace qv
