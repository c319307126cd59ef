#pragma once

#include <QColor>

class QWidget;

namespace qv {

// The suite's named system colours, fixed so that every workstation and every screenshot
// shows the same thing whatever the desktop theme.
using TColor = QColor;

inline const TColor clWindow{0xFF, 0xFF, 0xFF};
inline const TColor clBtnFace{0xF0, 0xF0, 0xF0};
inline const TColor clInfoBk{0xFF, 0xFF, 0xE1};
inline const TColor clWhite{0xFF, 0xFF, 0xFF};
inline const TColor clBlack{0x00, 0x00, 0x00};
inline const TColor clBlue{0x00, 0x00, 0xFF};
inline const TColor clNavy{0x00, 0x00, 0x80};
inline const TColor clHighlight{0x00, 0x78, 0xD7};
// No colour: a column or control painted with it keeps its parent's background.
inline const TColor clNone{};

// Paints a widget's background with a colour; an invalid colour gives the parent's back.
void ApplyBackgroundColor(QWidget* widget, const TColor& color);

} // namespace qv
