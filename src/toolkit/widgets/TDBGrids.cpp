/*
 * Shows a dataset as a table, as a column of repeated panels, and as a row of navigation buttons
 * that act on it. The table and the cursor follow each other: picking a cell sets RecNo, and a
 * scroll signal moves the selection to the current record. The control grid has one live panel,
 * which it moves to the current record, and paints the other records as plain text. Record numbers
 * count from 1, table rows from 0.
 */
#include "toolkit/widgets/TDBGrids.h"
#include "toolkit/types/Index.h"

#include "toolkit/data/TDataSet.h"
#include "toolkit/data/TDataSource.h"
#include "toolkit/data/TField.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace qv {

// Feeds the table view straight from the dataset. It keeps no copy of the values, so a repaint is
// enough to show a changed value, while a change in the number of rows or columns needs Reset().
class TGridModel : public QAbstractTableModel {
public:
    explicit TGridModel(TDBGrid& grid) : QAbstractTableModel(&grid), m_grid(grid) {}

    TDataSet* DataSet() const {
        TDataSet* dataSet = m_grid.m_source ? m_grid.m_source->DataSet() : nullptr;
        // A closed dataset counts as none, which leaves the table without rows.
        return dataSet && dataSet->Active() ? dataSet : nullptr;
    }
    int rowCount(const QModelIndex& parent) const override {
        TDataSet* dataSet = DataSet();
        // A valid parent asks for the children of a cell, and a flat table has none.
        return parent.isValid() || !dataSet ? 0 : dataSet->RecordCount();
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : m_grid.ColumnCount();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const TColumn& column = m_grid.Columns(index.column());
        if (role == Qt::BackgroundRole) {
            return column.Color().isValid() ? column.Color() : m_grid.Color();
        }
        if (role != Qt::DisplayRole) {
            return {};
        }
        TDataSet* dataSet = DataSet();
        TField* field = dataSet ? dataSet->FindField(column.FieldName()) : nullptr;
        if (!field) {
            return {};
        }
        // Row 2 is record 3. If that is the current record, the field itself gives its display
        // text; other records are read by number, without moving the cursor to them.
        if (index.row() + 1 == dataSet->RecNo()) {
            return field->DisplayText();
        }
        return dataSet->ValueAt(index.row() + 1, *field).ToString();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
            return {};
        }
        return m_grid.Columns(section).Title();
    }
    void Reset() {
        beginResetModel();
        endResetModel();
    }

private:
    TDBGrid& m_grid;
};

void TColumn::SetColor(const TColor& color) {
    m_color = color;
    // The cells are painted on the viewport, so that is the widget to update.
    m_grid->viewport()->update();
}

QString TColumn::Title() const {
    TDataSet* dataSet = m_grid->DataSource() ? m_grid->DataSource()->DataSet() : nullptr;
    TField* field = dataSet ? dataSet->FindField(m_fieldName) : nullptr;
    // Without a dataset or a matching field, the heading falls back to the field name.
    return field ? field->DisplayLabel() : m_fieldName;
}

TDBGrid::TDBGrid(QWidget* parent, const QString& name)
    : TControl<QTableView>(parent, name), m_model(new TGridModel(*this)) {
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->setDefaultSectionSize(18);
    // The selection model is created by setModel(), so this connection has to come after it.
    QObject::connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
                     [this](const QModelIndex& current) {
                         TDataSet* dataSet = m_model->DataSet();
                         // When FollowCursor() has moved the selection, the row already matches
                         // RecNo and nothing is sent back to the dataset. That keeps the two
                         // directions from calling each other in turn.
                         if (!current.isValid() || !dataSet ||
                             current.row() + 1 == dataSet->RecNo()) {
                             return;
                         }
                         InvokeAsUser([&] { dataSet->SetRecNo(current.row() + 1); });
                     });
}

TDBGrid::~TDBGrid() = default;

void TDBGrid::SetDataSource(TDataSource* source) {
    if (m_source) {
        QObject::disconnect(m_source, nullptr, this, nullptr);
    }
    m_source = source;
    if (source) {
        auto refresh = [this] { Refresh(); };
        QObject::connect(source, &TDataSource::activeChanged, this, refresh);
        QObject::connect(source, &TDataSource::dataSetChanged, this, refresh);
        // Moving the cursor or changing a value leaves the rows as they are, so these two signals
        // skip the full reset that Refresh() does.
        QObject::connect(source, &TDataSource::dataSetScrolled, this, [this] { FollowCursor(); });
        QObject::connect(source, &TDataSource::recordChanged, this,
                         [this] { viewport()->update(); });
    }
    Refresh();
}

TColumn& TDBGrid::AddColumn(const QString& fieldName) {
    // Each column is a separate heap object, so the reference returned stays valid when the vector
    // grows.
    m_columns.push_back(std::make_unique<TColumn>(*this, fieldName));
    Refresh();
    return *m_columns.back();
}

TColumn& TDBGrid::Columns(int index) const {
    if (index < 0 || index >= ColumnCount()) {
        throw Exception(QStringLiteral("Índice de columna fuera de límites (%1)").arg(index));
    }
    return *m_columns.at(qv::Index(index));
}

int TDBGrid::SelectedIndex() const {
    const int column = currentIndex().column();
    // Without a current cell the column is -1, reported as 0.
    return column < 0 ? 0 : column;
}

void TDBGrid::SetSelectedIndex(int index) {
    const int row = currentIndex().isValid() ? currentIndex().row() : 0;
    setCurrentIndex(m_model->index(row, index));
}

void TDBGrid::SetColor(const TColor& color) {
    m_color = color;
    TControl<QTableView>::SetColor(color);
}

void TDBGrid::Refresh() {
    // Read before the reset, because the reset clears the current cell. FollowCursor() then lands
    // in column 0, and the last step puts the former column back.
    const int column = SelectedIndex();
    m_model->Reset();
    for (int i = 0; i < ColumnCount(); ++i) {
        setColumnWidth(i, m_columns.at(qv::Index(i))->Width);
    }
    FollowCursor();
    if (currentIndex().isValid()) {
        setCurrentIndex(m_model->index(currentIndex().row(), column));
    }
}

void TDBGrid::FollowCursor() {
    TDataSet* dataSet = m_model->DataSet();
    // A record number below 1 means there is no row to select.
    if (!dataSet || dataSet->RecNo() < 1) {
        return;
    }
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    const QModelIndex target = m_model->index(dataSet->RecNo() - 1, column);
    // Setting the cell only when it differs avoids a needless scroll and change of selection.
    if (target != currentIndex()) {
        setCurrentIndex(target);
    }
    viewport()->update();
}

TDBCtrlGrid::TDBCtrlGrid(QWidget* parent, const QString& name)
    : TControl<QWidget>(parent, name), m_panel(new QWidget(this)) {
    m_panel->setObjectName(name + QStringLiteral("Panel"));
    m_panel->setAutoFillBackground(true);
}

TDataSet* TDBCtrlGrid::DataSet() const {
    TDataSet* dataSet = m_source ? m_source->DataSet() : nullptr;
    return dataSet && dataSet->Active() ? dataSet : nullptr;
}

void TDBCtrlGrid::SetDataSource(TDataSource* source) {
    if (m_source) {
        QObject::disconnect(m_source, nullptr, this, nullptr);
    }
    m_source = source;
    if (source) {
        auto move = [this] { Reposition(); };
        QObject::connect(source, &TDataSource::activeChanged, this, move);
        QObject::connect(source, &TDataSource::dataSetChanged, this, move);
        QObject::connect(source, &TDataSource::dataSetScrolled, this, move);
    }
    Reposition();
}

// Keeps the current record within the visible rows. m_first is the record in the top row and moves
// only as far as needed: with RowCount 3 and m_first 1, record 5 makes m_first 3, and the panel
// stands at 2 * PanelHeight().
void TDBCtrlGrid::Reposition() {
    TDataSet* dataSet = DataSet();
    const int current = dataSet ? dataSet->RecNo() : 0;
    // With no current record the live panel is hidden, since its controls would have nothing to
    // show.
    m_panel->setVisible(current > 0);
    if (current > 0) {
        if (current < m_first) {
            m_first = current;
        }
        if (current >= m_first + RowCount) {
            m_first = current - RowCount + 1;
        }
        m_panel->setGeometry(0, (current - m_first) * PanelHeight(), width(), PanelHeight());
    }
    // The panel's move changes which rows are painted as text, so the whole grid is redrawn.
    update();
}

void TDBCtrlGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Reposition();
}

void TDBCtrlGrid::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QColor(0xA0, 0xA0, 0xA0));
    // The separating lines are drawn before the dataset is checked, so they appear even when it is
    // closed.
    for (int row = 1; row < RowCount; ++row) {
        painter.drawLine(0, row * PanelHeight(), width(), row * PanelHeight());
    }
    TDataSet* dataSet = DataSet();
    if (!dataSet) {
        return;
    }
    // The other records show their values where the panel's controls stand.
    painter.setPen(Qt::black);
    for (int row = 0; row < RowCount; ++row) {
        const int recNo = m_first + row;
        // Rows past the last record stay blank, and the current record is skipped because the live
        // panel covers its row.
        if (recNo > dataSet->RecordCount() || recNo == dataSet->RecNo()) {
            continue;
        }
        for (QWidget* control : m_panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // SetDataField() leaves the field name in this property. Controls without it, such as
            // plain labels, are not repeated in the other rows.
            const QString fieldName = control->property("qvDataField").toString();
            TField* field = fieldName.isEmpty() ? nullptr : dataSet->FindField(fieldName);
            if (!field) {
                continue;
            }
            // Control positions are relative to the panel, so adding row * PanelHeight() gives the
            // place the control would have if the panel stood in that row.
            const QRect at = control->geometry().translated(0, row * PanelHeight());
            painter.drawText(at.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                             dataSet->ValueAt(recNo, *field).ToString());
        }
    }
}

void TDBCtrlGrid::mousePressEvent(QMouseEvent* event) {
    TDataSet* dataSet = DataSet();
    if (!dataSet) {
        return;
    }
    // With m_first 3 and a panel height of 40, a click at y 95 gives 3 + 2, record 5. Clicks below
    // the last record or on the current one change nothing.
    const int recNo = m_first + static_cast<int>(event->position().y()) / PanelHeight();
    if (recNo <= dataSet->RecordCount() && recNo != dataSet->RecNo()) {
        InvokeAsUser([&] { dataSet->SetRecNo(recNo); });
    }
}

TDBNavigator::TDBNavigator(QWidget* parent, const QString& name) : TControl<QWidget>(parent, name) {
    // The glyphs are indexed by TNavigateBtn value, and so is m_buttons later on, so all three
    // must keep the same order.
    static const char* const glyphs[] = {"|◀", "◀", "▶", "▶|", "+", "−", "✎", "✓", "✕", "↻"};
    for (int i = nbFirst; i <= nbRefresh; ++i) {
        auto* button = new QToolButton(this);
        button->setText(QString::fromUtf8(glyphs[i]));
        // The button number is captured by value, because the loop variable is gone by the time of
        // a click.
        QObject::connect(button, &QToolButton::clicked, this, [this, i] {
            InvokeAsUser([&] { BtnClick(static_cast<TNavigateBtn>(i)); });
        });
        m_buttons.push_back(button);
    }
}

void TDBNavigator::SetVisibleButtons(const std::vector<TNavigateBtn>& buttons) {
    for (int i = nbFirst; i <= nbRefresh; ++i) {
        const bool visible = std::find(buttons.begin(), buttons.end(),
                                       static_cast<TNavigateBtn>(i)) != buttons.end();
        m_buttons.at(qv::Index(i))->setVisible(visible);
    }
    // The handler ignores its event, so it can be called directly to share the width among the
    // buttons now shown.
    resizeEvent(nullptr);
}

bool TDBNavigator::ButtonVisible(TNavigateBtn button) const {
    // isHidden() reports the button's own setting; isVisible() would also be false as long as the
    // window is not on screen.
    return !m_buttons.at(button)->isHidden();
}

void TDBNavigator::SetHints(const QStringList& hints) {
    // Stops at the shorter of the two lists, so buttons without a hint keep the tooltip they had.
    for (int i = 0; i < static_cast<int>(m_buttons.size()) && i < hints.size(); ++i) {
        m_buttons.at(qv::Index(i))->setToolTip(hints.at(i));
    }
}

// Performs the button's action on the open dataset. A click arrives through InvokeAsUser(), which
// shows a failure; a direct call passes the exception to its caller.
void TDBNavigator::BtnClick(TNavigateBtn button) {
    TDataSet* dataSet = m_source ? m_source->DataSet() : nullptr;
    if (!dataSet || !dataSet->Active()) {
        return;
    }
    switch (button) {
    case nbFirst:
        dataSet->First();
        break;
    case nbPrior:
        dataSet->Prior();
        break;
    case nbNext:
        dataSet->Next();
        break;
    case nbLast:
        dataSet->Last();
        break;
    case nbInsert:
        dataSet->Insert();
        break;
    case nbDelete:
        dataSet->Delete();
        break;
    case nbEdit:
        dataSet->Edit();
        break;
    case nbPost:
        // Posting is limited to a record being edited or inserted, so the button does nothing in
        // other states.
        if (dataSet->State() == dsEdit || dataSet->State() == dsInsert) {
            dataSet->Post();
        }
        break;
    case nbCancel:
        dataSet->Cancel();
        break;
    case nbRefresh:
        dataSet->Close();
        dataSet->Open();
        break;
    }
}

void TDBNavigator::resizeEvent(QResizeEvent*) {
    std::vector<QToolButton*> shown;
    for (QToolButton* button : m_buttons) {
        if (!button->isHidden()) {
            shown.push_back(button);
        }
    }
    // Leaving here also avoids a division by zero below.
    if (shown.empty()) {
        return;
    }
    // The width is rounded down: three buttons in 100 pixels get 33 each, and one pixel stays free
    // at the right.
    const int w = width() / static_cast<int>(shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        shown[i]->setGeometry(static_cast<int>(i) * w, 0, w, height());
    }
}

} // namespace qv
