#pragma once

#include "toolkit/widgets/TControl.h"
#include "toolkit/widgets/TReadOnlyTable.h"

#include <QPixmap>
#include <QProgressBar>
#include <QSize>
#include <QStringList>
#include <QTableWidget>
#include <QTreeWidget>
#include <vector>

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
class TStringGrid : public TReadOnlyTable {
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

// A read-only list in report style: captioned columns of given widths, one row per item, each
// cell a text and optionally a picture before it. Whole rows are selected; nothing is edited.
class TListView : public TControl<QTreeWidget> {
public:
    TListView(QWidget* parent, const QString& name);

    struct TListColumn {
        QString caption;
        int width = 80;
    };
    void SetColumns(const std::vector<TListColumn>& columns);
    // The size pictures are shown at; the pictures of the items are expected in it.
    void SetPictureSize(const QSize& size) { setIconSize(size); }

    void Clear() { clear(); }
    // Adds a row with a caption per column; a null picture leaves its cell without one.
    int AddItem(const QStringList& captions, const std::vector<QPixmap>& pictures = {});
    int Count() const { return topLevelItemCount(); }
    QString Caption(int row, int column) const;
    QPixmap Picture(int row, int column) const;
};

} // namespace qv
