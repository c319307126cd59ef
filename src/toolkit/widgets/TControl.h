#pragma once

#include "toolkit/widgets/TColors.h"
#include "toolkit/widgets/TComponent.h"

#include <QFont>
#include <QWidget>

namespace qv {

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// Lays out the children of a panel or form that carry an alignment: top and bottom ones take
// the full width in creation order, the client one the rest. Called on every resize.
void AlignChildren(QWidget* container);

// What every control of the layer shares: its design name as object name, its registration
// with the owning form, bounds, colour, hint and alignment inside its parent.
template <class Base> class TControl : public Base {
public:
    explicit TControl(QWidget* parent, const QString& name) : Base(parent) {
        this->setObjectName(name);
        RegisterComponent(this);
    }

    void SetBounds(int left, int top, int width, int height) {
        this->setGeometry(left, top, width, height);
    }
    int Left() const { return this->x(); }
    void SetLeft(int left) { this->move(left, this->y()); }
    int Top() const { return this->y(); }

    TColor Color() const { return m_color; }
    void SetColor(const TColor& color) {
        m_color = color;
        ApplyBackgroundColor(this, color);
    }

    QString Hint() const { return this->toolTip(); }
    void SetHint(const QString& hint) { this->setToolTip(hint); }

    bool Enabled() const { return this->isEnabled(); }
    void SetEnabled(bool enabled) { this->setEnabled(enabled); }
    bool Visible() const { return !this->isHidden(); }
    void SetVisible(bool visible) { this->setVisible(visible); }

    TAlign Align() const { return m_align; }
    void SetAlign(TAlign align) {
        m_align = align;
        this->setProperty("qvAlign", static_cast<int>(align));
        AlignChildren(this->parentWidget());
    }

private:
    TColor m_color;
    TAlign m_align = TAlign::alNone;
};

// A font as the suite's form resources give it: a negative height is in pixels.
struct TFont {
    QString Name = QStringLiteral("DejaVu Sans");
    int Height = -11;
    QColor Color = QColor(0, 0, 0);
    bool Bold = false;
    QFont ToQFont() const;
};

} // namespace qv
