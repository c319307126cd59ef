/*
 * Places a container's aligned children by shrinking one free rectangle child after child, and
 * turns a TFont into a QFont.
 */
#include "toolkit/widgets/TControl.h"

#include <QVariant>

namespace qv {

void AlignChildren(QWidget* container) {
    if (!container) {
        return;
    }
    QRect free = container->contentsRect();
    QWidget* client = nullptr;
    for (QObject* child : container->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget || widget->isWindow() || widget->isHidden()) {
            continue;
        }
        // The loop sees plain QWidgets, so the alignment comes from the property that SetAlign()
        // stores. A widget without it reads as 0, alNone, and stays put.
        const auto align = static_cast<TAlign>(widget->property("qvAlign").toInt());
        switch (align) {
        case TAlign::alTop:
            widget->setGeometry(free.left(), free.top(), free.width(), widget->height());
            free.setTop(free.top() + widget->height());
            break;
        case TAlign::alBottom:
            // QRect::bottom() is the last row inside: with free rows 0 to 99 and height 20, the
            // top is 80 and the free bottom becomes 79.
            widget->setGeometry(free.left(), free.bottom() - widget->height() + 1, free.width(),
                                widget->height());
            free.setBottom(free.bottom() - widget->height());
            break;
        case TAlign::alLeft:
            widget->setGeometry(free.left(), free.top(), widget->width(), free.height());
            free.setLeft(free.left() + widget->width());
            break;
        case TAlign::alRight:
            widget->setGeometry(free.right() - widget->width() + 1, free.top(), widget->width(),
                                free.height());
            free.setRight(free.right() - widget->width());
            break;
        case TAlign::alClient:
            // Placed after the loop, so that edge children created later still get their space.
            client = widget;
            break;
        case TAlign::alNone:
            break;
        }
    }
    if (client) {
        client->setGeometry(free);
    }
}

QFont TFont::ToQFont() const {
    QFont font(Name);
    // -11 gives 11 pixels, 11 gives 11 points, and 0 keeps QFont's default size.
    if (Height < 0) {
        font.setPixelSize(-Height);
    } else if (Height > 0) {
        font.setPointSize(Height);
    }
    font.setBold(Bold);
    return font;
}

} // namespace qv
