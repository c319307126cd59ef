/*
 * Sets an item view up for picking one whole row without opening an editor, and gives derived
 * grids the cell and check mark helpers that go with it.
 */
#include "toolkit/widgets/TReadOnlyTable.h"

#include <QHeaderView>

namespace qv {

void MakeReadOnlyRowPicker(QAbstractItemView& view) {
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::SingleSelection);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
}

TReadOnlyTable::TReadOnlyTable(QWidget* parent, const QString& name, int rowHeight)
    : TControl(parent, name) {
    MakeReadOnlyRowPicker(*this);
    setTabKeyNavigation(false);
    verticalHeader()->setVisible(false);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    horizontalHeader()->setStretchLastSection(true);
}

QString TReadOnlyTable::TextAt(int row, int column) const {
    // item() gives null for a cell that was never filled and for a position outside the table, so
    // both read as an empty text.
    const QTableWidgetItem* cell = item(row, column);
    return cell ? cell->text() : QString();
}

QTableWidgetItem* TReadOnlyTable::ReadOnlyItem(const QString& text) {
    auto* cell = new QTableWidgetItem(text);
    // These flags replace the defaults, so the user check flag is off too; a box cell needs it
    // added before IsCheckable accepts it.
    cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return cell;
}

bool TReadOnlyTable::IsCheckable(const QTableWidgetItem* box) {
    return box && (box->flags() & Qt::ItemIsUserCheckable);
}

bool TReadOnlyTable::IsChecked(const QTableWidgetItem* box) {
    return box && box->checkState() == Qt::Checked;
}

void TReadOnlyTable::SetCheckState(QTableWidgetItem& box, bool checked) {
    box.setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

} // namespace qv
