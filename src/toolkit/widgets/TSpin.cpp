/*
 * Wraps a number box and a pair of arrow buttons so that what happens to them reaches the notify
 * handlers. What the person does goes through InvokeAsUser, a new value from code through Invoke.
 * The number box tells the two apart by m_fromCode, which SetValue holds true around its own
 * setValue call.
 */
#include "toolkit/widgets/TSpin.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>

namespace qv {

TSpinEdit::TSpinEdit(QWidget* parent, const QString& name) : TControl<QSpinBox>(parent, name) {
    QObject::connect(this, &QSpinBox::valueChanged, this, [this] {
        if (!m_fromCode) {
            InvokeAsUser(OnChange, this);
        }
    });
}

void TSpinEdit::SetValue(int value) {
    const int clamped = std::clamp(value, minimum(), maximum());
    // The clamped value is compared, so with a range of 0 to 10 and a current value of 10,
    // SetValue(50) raises nothing.
    if (clamped == this->value()) {
        return;
    }
    m_fromCode = true;
    setValue(clamped);
    m_fromCode = false;
    Invoke(OnChange, this);
}

void TSpinEdit::SetMinValue(int minimum) {
    // A new limit can push the value into range; with the signals blocked that does not raise
    // OnChange.
    const QSignalBlocker blocker(this);
    setMinimum(minimum);
}

void TSpinEdit::SetMaxValue(int maximum) {
    const QSignalBlocker blocker(this);
    setMaximum(maximum);
}

void TSpinEdit::SetMaxLength(int length) {
    lineEdit()->setMaxLength(length);
}

void TSpinEdit::SetEditorEnabled(bool enabled) {
    lineEdit()->setReadOnly(!enabled);
}

TSpinButton::TSpinButton(QWidget* parent, const QString& name)
    : TControl<QWidget>(parent, name), m_up(new QToolButton(this)), m_down(new QToolButton(this)) {
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    m_up->setObjectName(name + QStringLiteral("Up"));
    m_down->setObjectName(name + QStringLiteral("Down"));
    QObject::connect(m_up, &QToolButton::clicked, this, [this] { StepClicked(true); });
    QObject::connect(m_down, &QToolButton::clicked, this, [this] { StepClicked(false); });
}

void TSpinButton::StepClicked(bool up) {
    if (FocusControl) {
        FocusControl->setFocus(Qt::OtherFocusReason);
    }
    InvokeAsUser(up ? OnUpClick : OnDownClick, this);
}

void TSpinButton::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The lower button takes the odd pixel: a height of 25 gives 12 and 13.
    const int half = height() / 2;
    m_up->setGeometry(0, 0, width(), half);
    m_down->setGeometry(0, half, width(), height() - half);
}

} // namespace qv
