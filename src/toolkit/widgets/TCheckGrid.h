#pragma once

#include "toolkit/widgets/TReadOnlyTable.h"

#include <QPixmap>
#include <QStringList>

namespace qv {

// A read-only grid of rows whose first column may carry a check box: lists that are not a
// dataset (a preview to accept row by row). The person ticks a row with a click or the space
// bar; a row that may not be checked shows its box greyed. Checking from code raises nothing.
class TCheckGrid : public TReadOnlyTable {
public:
    TCheckGrid(QWidget* parent, const QString& name);

    // The column captions; with checks, the first column holds the boxes.
    void SetColumns(const QStringList& captions, bool checks);
    void SetColumnWidth(int column, int width) { setColumnWidth(column, width); }

    void Clear();
    // Adds a row of texts (one per column after the check column) and returns its index.
    int AddRow(const QStringList& cells);
    int RowCount() const { return rowCount(); }
    QString Cell(int row, int column) const;
    void SetCellPicture(int row, int column, const QPixmap& picture);

    bool Checked(int row) const;
    void SetChecked(int row, bool checked);
    bool Checkable(int row) const;
    void SetCheckable(int row, bool checkable);

    // The selected row, or -1.
    int SelectedRow() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The row's check box, or nullptr in a grid without checks.
    QTableWidgetItem* Box(int row) const { return m_checks ? item(row, 0) : nullptr; }

    bool m_checks = false;
};

} // namespace qv
