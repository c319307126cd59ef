#pragma once

#include "toolkit/widgets/TControl.h"

#include <QSpinBox>
#include <QWidget>

class QToolButton;

namespace qv {

// A number edit with arrows. Value set from code to a different value raises OnChange, as do
// the arrows and typing.
class TSpinEdit : public TControl<QSpinBox> {
public:
    TSpinEdit(QWidget* parent, const QString& name);
    int Value() const { return value(); }
    void SetValue(int value);
    void SetMinValue(int minimum);
    void SetMaxValue(int maximum);
    void SetMaxLength(int length);
    // Off: only the arrows change the value.
    void SetEditorEnabled(bool enabled);
    TNotifyEvent OnChange;

private:
    bool m_fromCode = false;
};

// Two arrow buttons that only report their clicks; the form decides what they move.
class TSpinButton : public TControl<QWidget> {
public:
    TSpinButton(QWidget* parent, const QString& name);
    QWidget* FocusControl = nullptr;
    TNotifyEvent OnUpClick;
    TNotifyEvent OnDownClick;
    QToolButton* UpButton() const { return m_up; }
    QToolButton* DownButton() const { return m_down; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void StepClicked(bool up);

    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
};

} // namespace qv
