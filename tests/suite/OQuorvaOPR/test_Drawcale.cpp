// The month grid: its cell arithmetic without a window, then the widget itself.
#include "QtTestApp.h"
#include "suite/OQuorvaOPR/Drawcale.h"
#include "toolkit/widgets/TMenus.h"

#include <QTest>

using qv::TDateTime;

namespace {

// One row of the table: year, month and startOfWeek go in, desfase and dias are expected back.
// startOfWeek is 0 for Sunday and 1 for Monday; desfase is the column, 0 to 6, of day 1. September
// 2024 begins on a Sunday, so desfase is 0 with startOfWeek 0 and 6 with startOfWeek 1.
struct Mes {
    const char* nombre;
    int year, month, startOfWeek;
    int desfase, dias;
};

// GoogleTest finds this overload through the argument's type and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const Mes& m, std::ostream* os) {
    *os << m.nombre;
}

class AritmeticaDelMes : public ::testing::TestWithParam<Mes> {};

// Checks both directions against each other: a day is turned into its cell and the cell back into
// the day, for the first and the last day of the month.
TEST_P(AritmeticaDelMes, PrimerDiaYLargo) {
    const Mes& m = GetParam();
    EXPECT_EQ(drawcale::DesfaseDelMes(m.year, m.month, m.startOfWeek), m.desfase);
    EXPECT_EQ(drawcale::DiasDelMes(m.year, m.month), m.dias);
    const QPoint first = drawcale::CeldaDeDia(m.year, m.month, m.startOfWeek, 1);
    EXPECT_EQ(first, QPoint(m.desfase, 1));
    EXPECT_EQ(drawcale::DiaDeCelda(m.year, m.month, m.startOfWeek, first.x(), first.y()), 1);
    // March 2025 is the tight case: offset 6 plus 30 days after the first gives position 36, which
    // is column 1 of week row 6. The limit below therefore needs kFilas to count the header row as
    // well.
    const QPoint last = drawcale::CeldaDeDia(m.year, m.month, m.startOfWeek, m.dias);
    EXPECT_EQ(drawcale::DiaDeCelda(m.year, m.month, m.startOfWeek, last.x(), last.y()), m.dias);
    EXPECT_LT(last.y(), drawcale::kFilas) << "every day fits the six week rows";
    EXPECT_EQ(drawcale::DiaDeCelda(m.year, m.month, m.startOfWeek, m.desfase, 0), 0)
        << "the header row holds no day";
}

// The case names become part of the test names, so they must be unique and hold only ASCII
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Tabla, AritmeticaDelMes,
    ::testing::Values(Mes{"feb_2023_28_dias_empieza_miercoles", 2023, 2, 0, 3, 28},
                      Mes{"feb_2024_bisiesto_29_dias_empieza_jueves", 2024, 2, 0, 4, 29},
                      Mes{"abr_2024_30_dias_empieza_lunes", 2024, 4, 0, 1, 30},
                      Mes{"ene_2024_31_dias", 2024, 1, 0, 1, 31},
                      Mes{"sep_2024_empieza_domingo_en_la_primera_columna", 2024, 9, 0, 0, 30},
                      Mes{"mar_2025_empieza_sabado_necesita_seis_filas", 2025, 3, 0, 6, 31},
                      Mes{"sep_2024_semanas_desde_el_lunes_ponen_el_domingo_al_final", 2024, 9, 1,
                          6, 30},
                      Mes{"feb_2015_llena_cuatro_filas_justas", 2015, 2, 0, 0, 28},
                      Mes{"feb_1900_no_bisiesto", 1900, 2, 0, 4, 28}),
    [](const auto& testCase) { return std::string(testCase.param.nombre); });

TEST(AritmeticaDelMes, CeldasFueraDelMesNoTienenDia) {
    // March 2025 starts on Saturday: row 1 columns 0..5 are blank, day 31 is row 6 column 1.
    for (int col = 0; col < 6; ++col) {
        EXPECT_EQ(drawcale::DiaDeCelda(2025, 3, 0, col, 1), 0) << col;
    }
    EXPECT_EQ(drawcale::DiaDeCelda(2025, 3, 0, 1, 6), 31);
    // This cell would be day 32, past the end of the month, so it is blank like those before day
    // 1.
    EXPECT_EQ(drawcale::DiaDeCelda(2025, 3, 0, 2, 6), 0);
    // Column 7 does not exist and must not wrap into the next week: plain arithmetic would give 7
    // + 7 - 6 + 1 = 9.
    EXPECT_EQ(drawcale::DiaDeCelda(2025, 3, 0, 7, 2), 0);
    EXPECT_EQ(drawcale::NombreDeDia(drawcale::DiaDeSemanaDeColumna(0, 1), true), "Lunes");
    EXPECT_EQ(drawcale::NombreDeDia(6, true), "Sábado");
}

// A fixed size gives the cells stable rectangles for clicks and pixel checks. The handler is
// attached before the test body runs, so a test's own SetCalendarDate calls count too unless it
// resets the counter.
class Rejilla : public ::testing::Test {
protected:
    Rejilla() {
        grid.UseLongDayNames = true;
        grid.setGeometry(0, 0, 586, 158);
        grid.OnChange = [this](QObject* sender) {
            EXPECT_EQ(sender, &grid);
            ++changes;
        };
    }
    TDrawCalendar grid{nullptr, "DrwCalPrincipal"};
    int changes = 0;
};

// Setting the date that is already set still raises OnChange, so a handler that calls
// SetCalendarDate unconditionally would re-enter itself.
TEST_F(Rejilla, SetCalendarDateLevantaOnChangeEnCadaLlamada) {
    const TDateTime day = TDateTime::EncodeDate(2024, 3, 15);
    grid.SetCalendarDate(day);
    grid.SetCalendarDate(day);
    grid.SetCalendarDate(TDateTime::EncodeDateTime(2024, 3, 15, 18, 0, 0));
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(grid.CalendarDate(), day) << "the time of day is dropped";
}

TEST_F(Rejilla, ElTextoDeCadaCelda) {
    grid.SetCalendarDate(TDateTime::EncodeDate(2025, 3, 9));
    EXPECT_EQ(grid.GetCellText(0, 0), "Domingo");
    EXPECT_EQ(grid.GetCellText(3, 0), "Miércoles");
    EXPECT_EQ(grid.GetCellText(0, 1), "") << "a blank cell before the first";
    EXPECT_EQ(grid.GetCellText(6, 1), "1");
    EXPECT_EQ(grid.GetCellText(0, 2), "2");
    EXPECT_EQ(grid.GetCellText(1, 6), "31");
    EXPECT_EQ(grid.GetCellText(2, 6), "");
    // No refresh follows this change: the header text is worked out when asked for, so the next
    // call already gives the short name.
    grid.UseLongDayNames = false;
    EXPECT_EQ(grid.GetCellText(0, 0), "Dom");
}

TEST_F(Rejilla, ElRatonYLasFlechasEligenDiaYLevantanOnChange) {
    grid.show();
    grid.SetCalendarDate(TDateTime::EncodeDate(2024, 9, 10));
    // The SetCalendarDate above has raised OnChange once; only what mouse and keys cause should
    // count from here.
    changes = 0;
    // September 2024 starts on a Sunday, so Monday the 2nd is row 1, column 1.
    QTest::mouseClick(&grid, Qt::LeftButton, {}, grid.CellRect(1, 1).center());
    EXPECT_EQ(grid.CalendarDate(), TDateTime::EncodeDate(2024, 9, 2));
    QTest::mouseClick(&grid, Qt::LeftButton, {}, grid.CellRect(1, 0).center());
    EXPECT_EQ(changes, 1) << "the header picks nothing";
    // From the 2nd, Right moves one day to the 3rd and Down one week to the 10th. The two Up keys
    // then go back to the 3rd and on to 27 August. With the click on the 2nd, that makes the five
    // changes expected at the end.
    QTest::keyClick(&grid, Qt::Key_Right);
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(grid.CalendarDate(), TDateTime::EncodeDate(2024, 9, 10));
    QTest::keyClick(&grid, Qt::Key_Up);
    QTest::keyClick(&grid, Qt::Key_Up);
    EXPECT_EQ(grid.CalendarDate(), TDateTime::EncodeDate(2024, 8, 27)) << "arrows cross the month";
    EXPECT_EQ(changes, 5);
}

TEST_F(Rejilla, PintarLlamaOnDrawCellPorCeldaYPegaLaImagenDelDia) {
    grid.SetCalendarDate(TDateTime::EncodeDate(2024, 2, 29));
    QPixmap mark(30, 12);
    mark.fill(Qt::red);
    int cells = 0;
    // The handler pastes while the grid is painting, and the picture must show in that same paint.
    // It holds the local counter and pixmap by reference, so the grid must not paint after the
    // test body ends.
    grid.OnDrawCell = [&](QObject* sender, int col, int row, const QRect& rect,
                          TGridDrawState state) {
        EXPECT_EQ(sender, &grid);
        EXPECT_EQ(rect, grid.CellRect(col, row));
        ++cells;
        if (row == 0) {
            EXPECT_TRUE(state & gdFixed);
        }
        const QString text = grid.GetCellText(col, row);
        if (text == "29") {
            EXPECT_TRUE(state & gdSelected);
            grid.PasteBitmap(TDateTime::EncodeDate(2024, 2, 29), qv::TBitmap(mark));
        }
        // Another month's date never lands in this grid.
        grid.PasteBitmap(TDateTime::EncodeDate(2024, 3, 1), qv::TBitmap(mark));
    };
    // grab() paints synchronously, so the counter and the pasted pictures are final on return. The
    // exact count below also proves that one paint visits each cell once, headers included.
    const QImage image = grid.grab().toImage();
    EXPECT_EQ(cells, drawcale::kFilas * drawcale::kColumnas);
    EXPECT_FALSE(grid.PastedBitmap(TDateTime::EncodeDate(2024, 2, 29)).isNull());
    EXPECT_TRUE(grid.PastedBitmap(TDateTime::EncodeDate(2024, 3, 1)).isNull());
    // 29 February 2024 is a Thursday, row 5: the picture sits at the right of its cell.
    const QRect cell = grid.CellRect(4, 5);
    // The mark is solid red and 30 pixels wide, so a point 10 pixels in from the right edge falls
    // on it, while the top left corner stays clear.
    EXPECT_EQ(image.pixelColor(cell.right() - 10, cell.center().y()), QColor(Qt::red));
    EXPECT_NE(image.pixelColor(cell.left() + 2, cell.top() + 2), QColor(Qt::red));
}

// Removing the menu must also reset the policy: under CustomContextMenu the widget would keep
// emitting its request signal, while NoContextMenu hands the event to the parent.
TEST_F(Rejilla, ElMenuContextualSePuedeQuitar) {
    qv::TPopupMenu menu(nullptr, "PppMenuDias");
    grid.SetPopupMenu(&menu);
    EXPECT_EQ(grid.contextMenuPolicy(), Qt::CustomContextMenu);
    grid.SetPopupMenu(nullptr);
    EXPECT_EQ(grid.PopupMenu(), nullptr);
    EXPECT_EQ(grid.contextMenuPolicy(), Qt::NoContextMenu);
}

} // namespace
