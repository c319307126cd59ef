#pragma once

#include "toolkit/types/TDateTime.h"
#include "toolkit/widgets/TControl.h"
#include "toolkit/widgets/TGraphics.h"

#include <QMap>
#include <QRect>
#include <QWidget>
#include <array>
#include <functional>

class QPainter;

namespace qv {
class TPopupMenu;
}

// The arithmetic of a month grid: a header row of weekday names over six week rows of seven
// columns. Weekdays are 0 (Sunday) to 6 (Saturday); rows and columns count from 0.
namespace drawcale {

constexpr int kColumnas = 7;
constexpr int kFilas = 7;

int DiaDeLaSemana(int year, int month, int day);
int DiasDelMes(int year, int month);
// Column of the first of the month when weeks start on `startOfWeek`.
int DesfaseDelMes(int year, int month, int startOfWeek);
// The day of month a cell holds, or 0 for the header row and the cells outside the month.
int DiaDeCelda(int year, int month, int startOfWeek, int col, int row);
// The cell of a day of the month (col, row); row 0 never holds a day.
QPoint CeldaDeDia(int year, int month, int startOfWeek, int day);
int DiaDeSemanaDeColumna(int col, int startOfWeek);
// "Domingo" ... "Sábado", or their three-letter forms.
QString NombreDeDia(int weekday, bool largo);

} // namespace drawcale

enum TGridDrawStateFlag { gdSelected = 1, gdFocused = 2, gdFixed = 4 };
using TGridDrawState = int;

using TDrawCellEvent =
    std::function<void(QObject* Sender, int Col, int Row, const QRect& Rect, TGridDrawState State)>;

// The suite's month grid. SetCalendarDate raises OnChange on every call, even for the date
// already shown, and so does a day the person picks with the mouse (either button: the
// right one picks the day before its context menu opens) or the arrow keys.
class TDrawCalendar : public qv::TControl<QWidget> {
public:
    TDrawCalendar(QWidget* parent, const QString& name);

    qv::TDateTime CalendarDate() const { return m_date; }
    void SetCalendarDate(qv::TDateTime date);

    QString GetCellText(int col, int row) const;
    // The cell rectangle, in the grid's own coordinates.
    QRect CellRect(int col, int row) const;
    // Draws a picture into the cell of a date of the shown month while the grid paints; outside
    // a paint it asks for one, so the picture shows on the next paint.
    void PasteBitmap(qv::TDateTime date, const qv::TBitmap& bitmap);
    // The picture pasted into a date's cell during the last paint (null when none was).
    QPixmap PastedBitmap(qv::TDateTime date) const;
    // Draws a frame of the colour inside a date's cell while the grid paints, as PasteBitmap
    // draws a picture; whether one was drawn in the last paint.
    void FrameCell(qv::TDateTime date, const QColor& color);
    bool FramedCell(qv::TDateTime date) const;
    // The tooltip of a date's cell; an empty text takes it away.
    void SetCellHint(qv::TDateTime date, const QString& hint);
    QString CellHint(qv::TDateTime date) const { return m_hints.value(date.DatePart().Value()); }
    void ClearCellHints() { m_hints.clear(); }

    void Repaint() { repaint(); }
    void Invalidate() { update(); }

    int StartOfWeek = 0;
    bool UseLongDayNames = false;
    bool DateBox = true;
    int DefaultColWidth = 82;
    int DefaultRowHeight = 21;
    bool UseCurrentDate() const { return m_useCurrentDate; }
    void SetUseCurrentDate(bool use);
    qv::TColor ColumnColor(int col) const { return m_columnColors.at(ColumnIndex(col)); }
    void SetColumnColor(int col, const qv::TColor& color);
    qv::TFont HeaderFont;
    qv::TFont TextFont;
    qv::TFont DateFont;

    qv::TPopupMenu* PopupMenu() const { return m_popupMenu; }
    void SetPopupMenu(qv::TPopupMenu* menu);

    qv::TNotifyEvent OnChange;
    TDrawCellEvent OnDrawCell;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void PintarCelda(QPainter& painter, int col, int row);
    void ElegirPorUsuario(qv::TDateTime date);

    qv::TDateTime m_date;
    bool m_useCurrentDate = true;
    // A column as an index of the colours; a negative one gives an index past them, which at()
    // refuses.
    static std::size_t ColumnIndex(int col) {
        return col >= 0 ? static_cast<std::size_t>(col) : std::size_t{drawcale::kColumnas};
    }
    std::array<qv::TColor, drawcale::kColumnas> m_columnColors{};
    qv::TPopupMenu* m_popupMenu = nullptr;
    QPainter* m_painter = nullptr;
    QMap<double, QPixmap> m_pasted;
    QMap<double, bool> m_framed;
    QMap<double, QString> m_hints;
};
