#pragma once

#include "toolkit/widgets/TComponent.h"

#include <QObject>
#include <QPoint>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace qv {

// One entry of a popup menu; the caption "-" makes a separator. Check marks are set from code.
class TMenuItem : public QObject {
public:
    TMenuItem(QObject* owner, const QString& name, const QString& caption, QMenu* menu);
    QString Caption() const;
    bool Checked() const;
    void SetChecked(bool checked);
    bool Enabled() const;
    bool Visible() const;
    QAction* Action() const { return m_action; }
    // A click from code: failures reach the caller.
    void Click();
    TNotifyEvent OnClick;

private:
    QAction* m_action;
};

// A context menu with check marks. OnPopup runs before the menu opens, so it can set them.
class TPopupMenu : public QObject {
public:
    TPopupMenu(QObject* owner, const QString& name);
    ~TPopupMenu() override;
    TMenuItem* Add(const QString& name, const QString& caption);
    int Count() const { return static_cast<int>(m_items.size()); }
    TMenuItem* Items(int index) const;
    QMenu* Menu() const { return m_menu; }
    // Runs OnPopup, then opens the menu at a screen point without waiting for a choice.
    void Popup(const QPoint& globalPos);
    // Runs OnPopup only, as the desktop does right before showing.
    void Prepare();
    TNotifyEvent OnPopup;

private:
    QMenu* m_menu;
    std::vector<TMenuItem*> m_items;
};

// Binds a popup menu as a control's context menu; nullptr removes it.
void AttachPopupMenu(QWidget* control, TPopupMenu* menu);
TPopupMenu* PopupMenuOf(const QWidget* control);

} // namespace qv
