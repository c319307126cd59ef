#pragma once

#include "toolkit/data/TDataSource.h"
#include "toolkit/widgets/TControl.h"

#include <QPointer>
#include <QStringList>
#include <QTableView>
#include <QWidget>
#include <memory>
#include <vector>

class QToolButton;

namespace qv {

class TDataSource;
class TDataSet;
class TDBGrid;
class TGridModel;

// A column of a data grid, bound to a field by name; the title is the field's display label.
class TColumn {
public:
    TColumn(TDBGrid& grid, const QString& fieldName) : m_grid(&grid), m_fieldName(fieldName) {}
    const QString& FieldName() const { return m_fieldName; }
    TColor Color() const { return m_color; }
    void SetColor(const TColor& color);
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    QString Title() const;
    int Width = 64;

private:
    TDBGrid* m_grid;
    QString m_fieldName;
    TColor m_color;
    bool m_readOnly = false;
};

// A grid of the records of a data source: one row per record, the current one selected.
class TDBGrid : public TControl<QTableView> {
public:
    TDBGrid(QWidget* parent, const QString& name);
    ~TDBGrid() override;
    TDataSource* DataSource() const { return m_source; }
    void SetDataSource(TDataSource* source);
    TColumn& AddColumn(const QString& fieldName);
    int ColumnCount() const { return static_cast<int>(m_columns.size()); }
    TColumn& Columns(int index) const;
    // The selected column; moving it keeps the record.
    int SelectedIndex() const;
    void SetSelectedIndex(int index);
    bool ReadOnly = false;
    // Colour of columns without one of their own.
    void SetColor(const TColor& color);
    TColor Color() const { return m_color; }
    void Refresh();

private:
    friend class TGridModel;
    void FollowCursor();

    QPointer<TDataSource> m_source;
    std::vector<std::unique_ptr<TColumn>> m_columns;
    TGridModel* m_model;
    TColor m_color = clWindow;
};

// Shows RowCount records at a time. The panel holds the controls of one record: it stands on
// the current record, and the other rows show their records' values at the same places.
class TDBCtrlGrid : public TControl<QWidget> {
public:
    TDBCtrlGrid(QWidget* parent, const QString& name);
    TDataSource* DataSource() const { return m_source; }
    void SetDataSource(TDataSource* source);
    QWidget* Panel() const { return m_panel; }
    int RowCount = 5;
    bool AllowInsert = false;
    bool AllowDelete = false;
    int PanelHeight() const { return height() / (RowCount > 0 ? RowCount : 1); }
    // Index of the first record shown (1-based record number).
    int FirstRecord() const { return m_first; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Reposition();
    TDataSet* DataSet() const;

    QPointer<TDataSource> m_source;
    QWidget* m_panel;
    int m_first = 1;
};

enum TNavigateBtn {
    nbFirst,
    nbPrior,
    nbNext,
    nbLast,
    nbInsert,
    nbDelete,
    nbEdit,
    nbPost,
    nbCancel,
    nbRefresh,
};

// Buttons that move through and edit a data source's records, in the desktop's order.
class TDBNavigator : public TControl<QWidget> {
public:
    TDBNavigator(QWidget* parent, const QString& name);
    TDataSource* DataSource() const { return m_source; }
    void SetDataSource(TDataSource* source) { m_source = source; }
    void SetVisibleButtons(const std::vector<TNavigateBtn>& buttons);
    bool ButtonVisible(TNavigateBtn button) const;
    // One hint per button in the order of TNavigateBtn.
    void SetHints(const QStringList& hints);
    QToolButton* Button(TNavigateBtn button) const { return m_buttons.at(button); }
    void BtnClick(TNavigateBtn button);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<TDataSource> m_source;
    std::vector<QToolButton*> m_buttons;
};

} // namespace qv
