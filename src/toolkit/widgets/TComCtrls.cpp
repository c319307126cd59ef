/*
 * Implements a progress bar, a text grid and a report-style list over their Qt widgets. The grid
 * creates cells when they are first written and keeps a row's check box in its column 0 item. The
 * list stores a picture twice, as an icon to show and as data to hand back.
 */
#include "toolkit/widgets/TComCtrls.h"

#include <QApplication>
#include <QHeaderView>

namespace qv {

TProgressBar::TProgressBar(QWidget* parent, const QString& name) : TControl(parent, name) {
    setMinimum(0);
    setMaximum(100);
    setValue(0);
    setTextVisible(false);
}

// QProgressBar ignores a value outside its range: with the initial 0 to 100, a position of 150
// changes nothing until SetMax raises the limit.
void TProgressBar::SetPosition(int position) {
    setValue(position);
    // A long file is read and written between two events of the loop: the bar is painted now.
    repaint();
}

TStringGrid::TStringGrid(QWidget* parent, const QString& name) : TReadOnlyTable(parent, name, 18) {}

void TStringGrid::SetColumns(const QStringList& titles, const QList<int>& widths) {
    setColumnCount(static_cast<int>(titles.size()));
    setHorizontalHeaderLabels(titles);
    // Stops at the shorter list, so columns without a width keep the default.
    for (int i = 0; i < widths.size() && i < titles.size(); ++i) {
        setColumnWidth(i, widths[i]);
    }
}

void TStringGrid::SetCell(int col, int row, const QString& text) {
    // Qt takes the row first, this class the column. The row must already exist through
    // SetRowCount.
    QTableWidgetItem* cell = item(row, col);
    if (!cell) {
        cell = ReadOnlyItem(QString());
        setItem(row, col, cell);
    }
    cell->setText(text);
}

QString TStringGrid::Cell(int col, int row) const {
    return TextAt(row, col);
}

void TStringGrid::SetCheckable(int row, bool checked) {
    // Rewriting the cell's own text creates the item if there was none, so the lookup below finds
    // one.
    SetCell(0, row, Cell(0, row));
    QTableWidgetItem* cell = item(row, 0);
    cell->setFlags(cell->flags() | Qt::ItemIsUserCheckable);
    SetCheckState(*cell, checked);
}

bool TStringGrid::Checkable(int row) const {
    return IsCheckable(item(row, 0));
}

bool TStringGrid::Checked(int row) const {
    return Checkable(row) && IsChecked(item(row, 0));
}

void TStringGrid::SetChecked(int row, bool checked) {
    // A row without a box is left alone, which also covers a missing item.
    if (Checkable(row)) {
        SetCheckState(*item(row, 0), checked);
    }
}

TListView::TListView(QWidget* parent, const QString& name) : TControl<QTreeWidget>(parent, name) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // The view may then measure one row for all, so rows must be equally tall.
    setUniformRowHeights(true);
    MakeReadOnlyRowPicker(*this);
    header()->setStretchLastSection(true);
    header()->setSectionsMovable(false);
}

void TListView::SetColumns(const std::vector<TListColumn>& columns) {
    QStringList captions;
    for (const TListColumn& column : columns) {
        captions << column.caption;
    }
    setColumnCount(static_cast<int>(columns.size()));
    setHeaderLabels(captions);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        setColumnWidth(static_cast<int>(i), columns[i].width);
    }
}

int TListView::AddItem(const QStringList& captions, const std::vector<QPixmap>& pictures) {
    // Constructing the item with the list as parent appends it and gives the list ownership, hence
    // the index returned below.
    auto* item = new QTreeWidgetItem(this, captions);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        if (!pictures[i].isNull()) {
            item->setIcon(static_cast<int>(i), QIcon(pictures[i]));
            // Picture() reads this copy; a column without one gives a null pixmap.
            item->setData(static_cast<int>(i), Qt::UserRole, pictures[i]);
        }
    }
    return topLevelItemCount() - 1;
}

QString TListView::Caption(int row, int column) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->text(column) : QString();
}

// The picture as it was given, not as the icon renders it, so that it can be compared with its
// source.
QPixmap TListView::Picture(int row, int column) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->data(column, Qt::UserRole).value<QPixmap>() : QPixmap();
}

} // namespace qv
