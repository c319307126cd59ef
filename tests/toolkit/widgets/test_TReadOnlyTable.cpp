// The read-only grids and the list view: the person picks whole rows and edits nothing, and the
// check box of a row follows what each grid promises.
#include "QtTestApp.h"
#include "toolkit/widgets/TCheckGrid.h"
#include "toolkit/widgets/TComCtrls.h"

#include <QLineEdit>
#include <QTest>
#include <functional>

using namespace qv;

namespace {

// Clicks a cell twice and types over it, as a person trying to edit it would.
void TryToEdit(QAbstractItemView& view, const QModelIndex& cell) {
    // visualRect answers in viewport coordinates, so the clicks go to the viewport and not to the
    // view itself. The cell needs a laid out, visible rectangle, which is why the caller sizes and
    // shows the window first.
    const QRect box = view.visualRect(cell);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, box.center());
    // A double click, a typed character and F2 are the usual ways to open an editor in a Qt item
    // view. The Return that follows would commit an open editor, so a lost read-only rule shows up
    // as a changed text too.
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, box.center());
    QTest::keyClicks(view.viewport(), "x");
    QTest::keyClick(view.viewport(), Qt::Key_F2);
    QTest::keyClick(view.viewport(), Qt::Key_Return);
}

TEST(ReadOnlyTables, EachListSelectsTheWholeRowAndKeepsItsTexts) {
    QtTestApp();
    // The views share no way to read a text, so each case brings its own reader along with its
    // builder. Both readers and builders must agree that row 1 ends in "Día del Trabajo".
    struct Case {
        const char* name;
        std::function<QAbstractItemView*(QWidget*)> make;
        std::function<QString(QAbstractItemView*)> secondRowText;
    } cases[] = {
        {"check grid",
         [](QWidget* parent) {
             auto* grid = new TCheckGrid(parent, "GrdCheck");
             // The true asks for a check column, which takes column 0 and moves the texts one
             // place: "Nombre" is read back as Cell(1, 2), row first.
             grid->SetColumns({"Fecha", "Nombre"}, true);
             grid->AddRow({"2025-01-01", "Año Nuevo"});
             grid->AddRow({"2025-05-01", "Día del Trabajo"});
             return grid;
         },
         [](QAbstractItemView* view) { return static_cast<TCheckGrid*>(view)->Cell(1, 2); }},
        {"string grid",
         [](QWidget* parent) {
             auto* grid = new TStringGrid(parent, "GrdTextos");
             grid->SetColumns({"Fecha", "Nombre"}, {80, 120});
             grid->SetRowCount(2);
             // This grid takes the column before the row, the reverse of TCheckGrid: SetCell(1, 0,
             // ...) fills the second column of the first row.
             grid->SetCell(0, 0, "2025-01-01");
             grid->SetCell(1, 0, "Año Nuevo");
             grid->SetCell(0, 1, "2025-05-01");
             grid->SetCell(1, 1, "Día del Trabajo");
             return grid;
         },
         [](QAbstractItemView* view) { return static_cast<TStringGrid*>(view)->Cell(1, 1); }},
        {"list view",
         [](QWidget* parent) {
             auto* list = new TListView(parent, "LstVwDias");
             list->SetColumns({{"Fecha", 80}, {"Nombre", 120}});
             list->AddItem({"2025-01-01", "Año Nuevo"});
             list->AddItem({"2025-05-01", "Día del Trabajo"});
             return list;
         },
         [](QAbstractItemView* view) { return static_cast<TListView*>(view)->Caption(1, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case owns the view made in it, so both go away before the next
        // case starts.
        QWidget window;
        window.resize(400, 200);
        QAbstractItemView* view = c.make(&window);
        view->setGeometry(0, 0, 400, 200);
        window.show();
        // The last column holds a text in the three views, so the clicks stay off the check grid's
        // box in column 0.
        const int last = view->model()->columnCount() - 1;
        TryToEdit(*view, view->model()->index(1, last));
        EXPECT_EQ(c.secondRowText(view), QString("Día del Trabajo"));
        EXPECT_TRUE(view->findChildren<QLineEdit*>().isEmpty()) << "no editor was opened";
        const QModelIndexList selected = view->selectionModel()->selectedIndexes();
        // The size and the row test work together: as many cells as columns, with row 1 in each
        // index, can only be one complete row. For the check grid that is three cells, for the
        // other two views two.
        EXPECT_EQ(selected.size(), view->model()->columnCount()) << "the whole row";
        for (const QModelIndex& index : selected) {
            EXPECT_EQ(index.row(), 1);
        }
    }
}

TEST(ReadOnlyTables, TheCheckGridTicksCheckableRowsOnlyAndUnticksOnesThatStopBeing) {
    QtTestApp();
    TCheckGrid grid(nullptr, "GrdVistaPrevia");
    grid.SetColumns({"Fecha"}, true);
    grid.AddRow({"2025-01-01"});
    grid.AddRow({"2025-05-01"});
    grid.show();
    // The current cell is in the text column, not on the box, so the space bar has to act on the
    // row as a whole.
    grid.setCurrentCell(0, 1);
    QTest::keyClick(&grid, Qt::Key_Space);
    EXPECT_TRUE(grid.Checked(0)) << "the space bar ticks the current row";
    // Row 0 is ticked at this point, so this shows that losing the box also clears a tick already
    // given.
    grid.SetCheckable(0, false);
    EXPECT_FALSE(grid.Checked(0));
    EXPECT_FALSE(grid.Checkable(0));
    QTest::keyClick(&grid, Qt::Key_Space);
    EXPECT_FALSE(grid.Checked(0)) << "a row that may not be checked stays unticked";
    // Nothing made row 1 checkable beforehand: rows added to a grid with a check column accept a
    // tick from the start.
    grid.SetChecked(1, true);
    EXPECT_TRUE(grid.Checked(1));
    EXPECT_EQ(grid.Cell(1, 1), "2025-05-01") << "the texts start after the check column";

    // Without the check column a tick is ignored and the texts begin at column 0 instead of 1.
    TCheckGrid plain(nullptr, "GrdSinCasillas");
    plain.SetColumns({"Fecha"}, false);
    plain.AddRow({"2025-01-01"});
    plain.SetChecked(0, true);
    EXPECT_FALSE(plain.Checkable(0));
    EXPECT_FALSE(plain.Checked(0));
    EXPECT_EQ(plain.Cell(0, 0), "2025-01-01");
}

TEST(ReadOnlyTables, TheStringGridChecksOnlyTheRowsGivenABox) {
    QtTestApp();
    TStringGrid grid(nullptr, "GrdTextos");
    grid.SetColumns({"Fecha", "Nombre"}, {80, 120});
    grid.SetRowCount(2);
    grid.SetCell(0, 0, "2025-01-01");
    // Giving the row a box also ticks it, since Checked(0) is expected below with no SetChecked in
    // between.
    grid.SetCheckable(0, true);
    EXPECT_TRUE(grid.Checkable(0));
    EXPECT_TRUE(grid.Checked(0));
    EXPECT_EQ(grid.Cell(0, 0), "2025-01-01") << "the box keeps the cell's text";
    grid.SetChecked(0, false);
    EXPECT_FALSE(grid.Checked(0));
    // SetChecked must not create a box as a side effect, so row 1 stays as it was.
    grid.SetChecked(1, true);
    EXPECT_FALSE(grid.Checkable(1));
    EXPECT_FALSE(grid.Checked(1)) << "a row without a box is never checked";
    EXPECT_EQ(grid.Cell(1, 1), QString()) << "an empty cell reads as empty";
}

} // namespace
