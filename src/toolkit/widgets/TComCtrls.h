#pragma once

#include "TControl.h"

#include <QProgressBar>
#include <QStringList>
#include <QTableWidget>

namespace qv {

class TProgressBar : public TControl<QProgressBar> {
public:
    TProgressBar(QWidget* parent, const QString& name);
    void SetMax(int max) { setMaximum(max); }
    void SetPosition(int position);
    int Position() const { return value(); }
};

// A grid of texts, read-only to the person except for the check boxes a row may carry in its
// first column.
class TStringGrid : public TControl<QTableWidget> {
public:
    TStringGrid(QWidget* parent, const QString& name);
    void SetColumns(const QStringList& titles, const QList<int>& widths);
    void SetRowCount(int rows) { setRowCount(rows); }
    int RowCount() const { return rowCount(); }
    void SetCell(int col, int row, const QString& text);
    QString Cell(int col, int row) const;
    // A check box in the first column of the row.
    void SetCheckable(int row, bool checked);
    bool Checkable(int row) const;
    bool Checked(int row) const;
    void SetChecked(int row, bool checked);
};

} // namespace qv
