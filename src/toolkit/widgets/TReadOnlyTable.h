#pragma once

#include "toolkit/widgets/TControl.h"

#include <QAbstractItemView>
#include <QString>
#include <QTableWidget>

namespace qv {

// A list the person reads and picks one whole row of, and never edits: the grids' and the list
// view's common behaviour.
void MakeReadOnlyRowPicker(QAbstractItemView& view);

// What the text grids share (TCheckGrid, TStringGrid): read-only cells in rows of a given height
// with no row numbers, and the check box a row may carry in its first column.
class TReadOnlyTable : public TControl<QTableWidget> {
public:
    TReadOnlyTable(QWidget* parent, const QString& name, int rowHeight);

protected:
    // The cell's text, empty where the cell holds nothing.
    QString TextAt(int row, int column) const;
    // A cell the person can select and not edit.
    static QTableWidgetItem* ReadOnlyItem(const QString& text);

    static bool IsCheckable(const QTableWidgetItem* box);
    static bool IsChecked(const QTableWidgetItem* box);
    static void SetCheckState(QTableWidgetItem& box, bool checked);
};

} // namespace qv
