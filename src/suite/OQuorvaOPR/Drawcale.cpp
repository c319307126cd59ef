/*
 * Paints one month as a header row over six week rows and turns clicks and arrow keys into a new
 * date. The drawcale functions convert between days and cells; painting, hit testing and tooltips
 * use them with the year and month of m_date. A paint clears the records of pasted pictures and
 * frames, sets m_painter and raises OnDrawCell for each cell, which is when PasteBitmap and
 * FrameCell can draw. Mouse and keyboard picks end in SetCalendarDate, which raises OnChange.
 */
#include "suite/OQuorvaOPR/Drawcale.h"

#include "toolkit/widgets/TMenus.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextOption>
#include <QToolTip>

using qv::TDateTime;

namespace drawcale {

int DiaDeLaSemana(int year, int month, int day) {
    // DayOfWeek counts from 1 for Sunday, so taking one away gives the 0 to 6 used by the rest of
    // the arithmetic.
    return TDateTime::EncodeDate(year, month, day).DayOfWeek() - 1;
}

int DiasDelMes(int year, int month) {
    // Tries 31, 30 and 29 and takes the first that makes a valid date, so leap years are left to
    // IsValidDate. February 2023 refuses all three and gets 28.
    for (int day = 31; day > 28; --day) {
        if (TDateTime::IsValidDate(year, month, day)) {
            return day;
        }
    }
    return 28;
}

int DesfaseDelMes(int year, int month, int startOfWeek) {
    // Adding 7 keeps the difference from going negative. A month starting on Sunday (0) with weeks
    // from Monday (1) gives (0 - 1 + 7) % 7 = 6, the last column.
    return (DiaDeLaSemana(year, month, 1) - startOfWeek % 7 + 7) % 7;
}

int DiaDeCelda(int year, int month, int startOfWeek, int col, int row) {
    // Without the column check, column 7 of one row would pass for column 0 of the next.
    if (row < 1 || row >= kFilas || col < 0 || col >= kColumnas) {
        return 0;
    }
    // With an offset of 2, row 1 column 2 gives 0 + 2 - 2 + 1 = 1, while column 0 gives -1 and is
    // reported as 0.
    const int day = (row - 1) * kColumnas + col - DesfaseDelMes(year, month, startOfWeek) + 1;
    return day >= 1 && day <= DiasDelMes(year, month) ? day : 0;
}

QPoint CeldaDeDia(int year, int month, int startOfWeek, int day) {
    // The inverse of DiaDeCelda, without a check of the day. The widest case, offset 6 and day 31,
    // gives index 36, so column 1 of row 6, the last row of the grid.
    const int index = DesfaseDelMes(year, month, startOfWeek) + day - 1;
    return {index % kColumnas, index / kColumnas + 1};
}

int DiaDeSemanaDeColumna(int col, int startOfWeek) {
    return (col + startOfWeek) % 7;
}

QString NombreDeDia(int weekday, bool largo) {
    static const char* const largos[] = {"Domingo", "Lunes",   "Martes", "Miércoles",
                                         "Jueves",  "Viernes", "Sábado"};
    static const char* const cortos[] = {"Dom", "Lun", "Mar", "Mié", "Jue", "Vie", "Sáb"};
    // The double remainder also brings negative weekdays into range: -1 becomes 6, Saturday.
    const int i = ((weekday % 7) + 7) % 7;
    return QString::fromUtf8(largo ? largos[i] : cortos[i]);
}

} // namespace drawcale

TDrawCalendar::TDrawCalendar(QWidget* parent, const QString& name)
    : qv::TControl<QWidget>(parent, name), m_date(TDateTime::Today()) {
    setFocusPolicy(Qt::StrongFocus);
    SetColor(qv::clWhite);
    TextFont.Color = qv::clBlue;
    TextFont.Bold = true;
    DateFont.Name = QStringLiteral("DejaVu Serif");
}

void TDrawCalendar::SetCalendarDate(TDateTime date) {
    m_date = date.DatePart();
    update();
    // Raised after m_date has changed, so a handler that reads CalendarDate gets the new date.
    qv::Invoke(OnChange, this);
}

void TDrawCalendar::SetUseCurrentDate(bool use) {
    m_useCurrentDate = use;
    if (use) {
        // Unlike SetCalendarDate, this moves to today without raising OnChange. Switching the
        // option off leaves the date as it is.
        m_date = TDateTime::Today();
        update();
    }
}

void TDrawCalendar::SetColumnColor(int col, const qv::TColor& color) {
    m_columnColors.at(ColumnIndex(col)) = color;
    update();
}

void TDrawCalendar::SetPopupMenu(qv::TPopupMenu* menu) {
    m_popupMenu = menu;
    qv::AttachPopupMenu(this, menu);
}

QString TDrawCalendar::GetCellText(int col, int row) const {
    if (row == 0) {
        const int weekday = drawcale::DiaDeSemanaDeColumna(col, StartOfWeek);
        return drawcale::NombreDeDia(weekday, UseLongDayNames);
    }
    const auto parts = m_date.DecodeDate();
    const int day = drawcale::DiaDeCelda(parts.year, parts.month, StartOfWeek, col, row);
    return day ? QString::number(day) : QString();
}

QRect TDrawCalendar::CellRect(int col, int row) const {
    return {col * DefaultColWidth, row * DefaultRowHeight, DefaultColWidth, DefaultRowHeight};
}

void TDrawCalendar::PasteBitmap(TDateTime date, const qv::TBitmap& bitmap) {
    const auto shown = m_date.DecodeDate();
    const auto parts = date.DecodeDate();
    if (parts.year != shown.year || parts.month != shown.month || bitmap.Empty()) {
        return;
    }
    // Nothing is stored here: the picture appears only if PasteBitmap is called again during the
    // paint, as an OnDrawCell handler can do.
    if (!m_painter) {
        update();
        return;
    }
    const QPoint cell = drawcale::CeldaDeDia(parts.year, parts.month, StartOfWeek, parts.day);
    const QRect rect = CellRect(cell.x(), cell.y());
    // The picture sits at the right of the cell, clear of the day number on the left.
    const QPoint at(rect.right() - bitmap.Width() - 3,
                    rect.top() + (rect.height() - bitmap.Height()) / 2);
    m_painter->drawPixmap(at, bitmap.Pixmap());
    // Keyed by the date without its time, so PastedBitmap finds the picture whatever the hour of
    // the date it is given.
    m_pasted.insert(date.DatePart().Value(), bitmap.Pixmap());
}

QPixmap TDrawCalendar::PastedBitmap(TDateTime date) const {
    return m_pasted.value(date.DatePart().Value());
}

void TDrawCalendar::FrameCell(TDateTime date, const QColor& color) {
    const auto shown = m_date.DecodeDate();
    const auto parts = date.DecodeDate();
    if (parts.year != shown.year || parts.month != shown.month) {
        return;
    }
    if (!m_painter) {
        update();
        return;
    }
    const QPoint cell = drawcale::CeldaDeDia(parts.year, parts.month, StartOfWeek, parts.day);
    // Two pixels wide and inside the selection's own frame, so both show on the selected day.
    m_painter->save();
    // The pen and brush change between save and restore, so later drawing with the same painter
    // keeps its own.
    m_painter->setPen(QPen(color, 2));
    m_painter->setBrush(Qt::NoBrush);
    m_painter->drawRect(CellRect(cell.x(), cell.y()).adjusted(3, 3, -4, -4));
    m_painter->restore();
    m_framed.insert(date.DatePart().Value(), true);
}

bool TDrawCalendar::FramedCell(TDateTime date) const {
    return m_framed.value(date.DatePart().Value(), false);
}

void TDrawCalendar::SetCellHint(TDateTime date, const QString& hint) {
    if (hint.isEmpty()) {
        // Hints are keyed by full date and a paint does not clear them, so they stay when another
        // month is shown and return with their own.
        m_hints.remove(date.DatePart().Value());
    } else {
        m_hints.insert(date.DatePart().Value(), hint);
    }
}

bool TDrawCalendar::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) {
        return QWidget::event(event);
    }
    const auto* help = static_cast<QHelpEvent*>(event);
    const auto parts = m_date.DecodeDate();
    const int day =
        drawcale::DiaDeCelda(parts.year, parts.month, StartOfWeek,
                             help->pos().x() / DefaultColWidth, help->pos().y() / DefaultRowHeight);
    const QString hint =
        day == 0 ? QString()
                 : m_hints.value(TDateTime::EncodeDate(parts.year, parts.month, day).Value());
    // Covers the header, the blank cells and days without a hint. Ignoring the event lets Qt offer
    // it to the parent widget.
    if (hint.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    QToolTip::showText(help->globalPos(), hint, this);
    return true;
}

void TDrawCalendar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Both maps describe the last paint only, so they are emptied before any cell is drawn.
    m_pasted.clear();
    m_framed.clear();
    m_painter = &painter;
    for (int row = 0; row < drawcale::kFilas; ++row) {
        for (int col = 0; col < drawcale::kColumnas; ++col) {
            PintarCelda(painter, col, row);
        }
    }
    // The painter is local to this method; a pointer left set would dangle, and a later
    // PasteBitmap would draw through it.
    m_painter = nullptr;
}

void TDrawCalendar::PintarCelda(QPainter& painter, int col, int row) {
    const QRect rect = CellRect(col, row);
    const QString text = GetCellText(col, row);
    const auto parts = m_date.DecodeDate();
    // Cells outside the month have an empty text, so they never match the day number.
    const bool selected = row > 0 && text == QString::number(parts.day);
    TGridDrawState state = 0;
    if (row == 0) {
        state |= gdFixed;
        painter.fillRect(rect, qv::clBtnFace);
    } else if (m_columnColors.at(ColumnIndex(col)).isValid()) {
        painter.fillRect(rect, m_columnColors.at(ColumnIndex(col)));
    }
    if (selected) {
        state |= gdSelected | (hasFocus() ? gdFocused : 0);
        painter.fillRect(rect.adjusted(1, 1, -1, -1), QColor(0xCC, 0xE4, 0xF7));
    }
    painter.setPen(QColor(0xC0, 0xC0, 0xC0));
    // A one-pixel outline covers one pixel more than the rectangle's size, so an 82-pixel cell is
    // drawn with width 81 to stay within its bounds.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    const qv::TFont& font = row == 0 ? HeaderFont : (selected ? DateFont : TextFont);
    painter.setFont(font.ToQFont());
    painter.setPen(font.Color);
    const Qt::Alignment align =
        row == 0 ? Qt::Alignment(Qt::AlignCenter) : (Qt::AlignLeft | Qt::AlignVCenter);
    painter.drawText(QRectF(rect.adjusted(4, 0, -2, 0)), text, QTextOption(align));
    if (selected) {
        painter.setPen(QPen(qv::clNavy, 1));
        painter.drawRect(rect.adjusted(1, 1, -2, -2));
    }
    // Raised last, so what the handler draws in this cell lies over its background, text and
    // selection frame.
    if (OnDrawCell) {
        OnDrawCell(this, col, row, rect, state);
    }
}

void TDrawCalendar::ElegirPorUsuario(TDateTime date) {
    // Mouse and keyboard picks both pass through here, so their OnChange runs inside InvokeAsUser.
    qv::InvokeAsUser([&] { SetCalendarDate(date); });
}

void TDrawCalendar::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    // A right-click picks its day like a left click before the context menu opens, so the
    // menu acts on the day under the pointer.
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) {
        return;
    }
    // Integer division turns the position into a cell: with the default sizes, x 170 and y 50 give
    // column 2, row 2.
    const int col = static_cast<int>(event->position().x()) / DefaultColWidth;
    const int row = static_cast<int>(event->position().y()) / DefaultRowHeight;
    const auto parts = m_date.DecodeDate();
    const int day = drawcale::DiaDeCelda(parts.year, parts.month, StartOfWeek, col, row);
    // A click on the header or a blank cell takes the focus but leaves the date alone and raises
    // nothing.
    if (day == 0) {
        return;
    }
    ElegirPorUsuario(TDateTime::EncodeDate(parts.year, parts.month, day));
}

void TDrawCalendar::keyPressEvent(QKeyEvent* event) {
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Left:
        step = -1;
        break;
    case Qt::Key_Right:
        step = 1;
        break;
    case Qt::Key_Up:
        step = -7;
        break;
    case Qt::Key_Down:
        step = 7;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Up and down move a whole week, which is one row. The step may leave the month: right from 31
    // January gives 1 February, and the grid then shows February.
    ElegirPorUsuario(m_date.AddDays(step));
}
