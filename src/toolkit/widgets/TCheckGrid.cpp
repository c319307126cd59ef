/*
 * Fills a table with read-only texts, optionally led by a column of check boxes. SetColumns
 * decides whether that column exists and must run before AddRow, which lays out its cells
 * accordingly. The check methods reach a row's box through Box(), which yields nothing in a grid
 * without checks.
 */
#include "toolkit/widgets/TCheckGrid.h"

#include <QKeyEvent>

namespace qv {

TCheckGrid::TCheckGrid(QWidget* parent, const QString& name) : TReadOnlyTable(parent, name, 20) {}

void TCheckGrid::SetColumns(const QStringList& captions, bool checks) {
    m_checks = checks;
    QStringList all = captions;
    if (checks) {
        all.prepend(QString());
    }
    setColumnCount(static_cast<int>(all.size()));
    setHorizontalHeaderLabels(all);
    if (checks) {
        setColumnWidth(0, 24);
    }
}

void TCheckGrid::Clear() {
    // Drops the cells but keeps the headers, so rows can be added again without SetColumns.
    clearContents();
    setRowCount(0);
}

int TCheckGrid::AddRow(const QStringList& cells) {
    const int row = rowCount();
    insertRow(row);
    int column = 0;
    if (m_checks) {
        auto* box = new QTableWidgetItem();
        box->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        box->setCheckState(Qt::Unchecked);
        setItem(row, column++, box);
    }
    // With checks, the first text lands in column 1; Cell and SetCellPicture count the box column
    // too.
    for (const QString& cell : cells) {
        setItem(row, column++, ReadOnlyItem(cell));
    }
    return row;
}

QString TCheckGrid::Cell(int row, int column) const {
    return TextAt(row, column);
}

void TCheckGrid::SetCellPicture(int row, int column, const QPixmap& picture) {
    if (QTableWidgetItem* cell = item(row, column)) {
        cell->setIcon(QIcon(picture));
    }
}

bool TCheckGrid::Checked(int row) const {
    return IsChecked(Box(row));
}

void TCheckGrid::SetChecked(int row, bool checked) {
    if (QTableWidgetItem* box = Box(row)) {
        SetCheckState(*box, checked);
    }
}

bool TCheckGrid::Checkable(int row) const {
    return IsCheckable(Box(row));
}

// A row that may not be checked is unchecked too, so that no code path can send it.
void TCheckGrid::SetCheckable(int row, bool checkable) {
    QTableWidgetItem* box = Box(row);
    if (!box) {
        return;
    }
    // Leaving out ItemIsEnabled greys the box. Allowing the row again does not bring back a tick
    // it had lost.
    Qt::ItemFlags flags = Qt::ItemIsSelectable;
    if (checkable) {
        flags |= Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
    } else {
        box->setCheckState(Qt::Unchecked);
    }
    box->setFlags(flags);
}

// The space bar ticks the current row wherever its focus cell is, as a check list does.
void TCheckGrid::keyPressEvent(QKeyEvent* event) {
    const int row = currentRow();
    // currentRow() is -1 when no cell has the focus. A handled key is not passed on, so the base
    // class cannot act on the same press again.
    if (event->key() == Qt::Key_Space && row >= 0 && Checkable(row)) {
        SetChecked(row, !Checked(row));
        event->accept();
        return;
    }
    TReadOnlyTable::keyPressEvent(event);
}

int TCheckGrid::SelectedRow() const {
    const QList<QTableWidgetSelectionRange> ranges = selectedRanges();
    // With several ranges selected, the top row of the first one is given.
    return ranges.isEmpty() ? -1 : ranges.front().topRow();
}

} // namespace qv
