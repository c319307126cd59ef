/*
 * Colours a widget through its palette, or resets it for an invalid colour.
 */
#include "toolkit/widgets/TColors.h"

#include <QPalette>
#include <QWidget>

namespace qv {

void ApplyBackgroundColor(QWidget* widget, const TColor& color) {
    if (!widget) {
        return;
    }
    if (!color.isValid()) {
        widget->setAutoFillBackground(false);
        widget->setPalette(QPalette());
        return;
    }
    QPalette palette = widget->palette();
    // Plain widgets paint their back with Window, text fields and item views with Base.
    palette.setColor(QPalette::Window, color);
    palette.setColor(QPalette::Base, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace qv
