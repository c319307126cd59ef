// Where a day came from, on the desktop: the month grid's tooltip names the day's kind and its
// origin in one line, asked of the server once per day while the month is shown and asked again
// after a save or a move; a day changed and not saved says so without asking; the history window
// shows the whole explanation of its day in a box under the list.
#include "module/UExplicacion.h"
#include "module/UHistorial.h"
#include "test_UGnCalenFixture.h"

#include <QHelpEvent>
#include <QToolTip>

namespace {

using Explicacion = TFormaDePrueba;

std::string Hoy() {
    return QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")).toStdString();
}

class ExplicacionEnLaRejilla : public TFormaDePrueba {
protected:
    // The tooltip the grid shows when the pointer rests on a point of it, as Qt asks for one.
    QString AyudaEn(const QPoint& pPunto) {
        QToolTip::hideText();
        QHelpEvent evento(QEvent::ToolTip, pPunto, Grid().mapToGlobal(pPunto));
        QApplication::sendEvent(&Grid(), &evento);
        // A point with nothing to say leaves the event ignored and shows no tooltip.
        return evento.isAccepted() && QToolTip::isVisible() ? QToolTip::text() : QString();
    }

    std::string AyudaDelDia(int pInDia) { return AyudaEn(CentroDelDia(pInDia)).toStdString(); }

    int Pedidas() { return F().ExplicacionesDelMes->Pedidas(); }
};

TEST_F(ExplicacionEnLaRejilla, UnaLineaPorDiaPedidaUnaVezMientrasSeMuestraElMes) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    Cargar();
    ElegirTipo(1);
    IrA(2024, 3, 12);
    const int antes = Pedidas();

    EXPECT_EQ(AyudaDelDia(12), "Hábil — por defecto (de lunes a viernes)");
    EXPECT_EQ(AyudaDelDia(16), "Hábil, no laborable — por defecto (los sábados)");
    EXPECT_EQ(AyudaDelDia(12), "Hábil — por defecto (de lunes a viernes)");
    EXPECT_EQ(Pedidas(), antes + 2) << "a day shown again is not asked again";
    EXPECT_EQ(AyudaEn(Grid().CellRect(3, 0).center()).toStdString(), "")
        << "the header row has none";

    // A day made a holiday in the grid says so until it is saved, with nothing asked.
    ClicEnDia(12);
    ElegirDelMenu(F().MnItmFestivo);
    EXPECT_EQ(AyudaDelDia(12), "Festivo, laborable — cambio sin guardar");
    EXPECT_EQ(Pedidas(), antes + 2);

    Guardar();
    const std::string guardado = AyudaDelDia(12);
    EXPECT_EQ(guardado, std::string("Festivo, laborable — puesto a mano por ") +
                            qv::testing::TestDatabase::kClientUser + " el " + Hoy());
    EXPECT_EQ(Pedidas(), antes + 3) << "the save dropped what was kept";

    // Another month asks again, and so does the month shown again after it.
    IrA(2024, 4, 12);
    EXPECT_EQ(AyudaDelDia(12), "Hábil — por defecto (de lunes a viernes)");
    IrA(2024, 3, 12);
    EXPECT_EQ(AyudaDelDia(12), guardado);
    EXPECT_EQ(Pedidas(), antes + 5);
    EXPECT_TRUE(dialogos.Textos(qv::TDialogRequest::Kind::Error).empty());
}

// The window's day is explained beside the list: what it holds and the change that set it.
TEST_F(Explicacion, LaVentanaDelHistorialExplicaSuDia) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    Cargar();
    ElegirTipo(1);
    IrA(2024, 3, 16);
    bool vista = false;
    dialogos.alMostrarForma = [&](qv::TForm& forma) {
        auto* ventana = dynamic_cast<TFrmHistorial*>(&forma);
        ASSERT_NE(ventana, nullptr);
        vista = true;
        EXPECT_EQ(ventana->GrpBxExplicacion->geometry(), QRect(8, 362, 784, 150));
        EXPECT_EQ(ventana->LsVwCambios->geometry(), QRect(8, 82, 784, 272)) << "the list stays";
        EXPECT_EQ(ventana->BitBtnCerrar->geometry(), QRect(712, 522, 80, 25))
            << "what was under the list goes under the box";
        const QStringList lineas = ventana->LblExplicacion->Caption().split(u'\n');
        ASSERT_GE(lineas.size(), 3) << ventana->LblExplicacion->Caption().toStdString();
        EXPECT_EQ(lineas[0].toStdString(),
                  std::string("16/03/2024: Hábil, no laborable — valor por defecto que guardó el "
                              "editor por ") +
                      qv::testing::TestDatabase::kClientUser + " el " + Hoy());
        EXPECT_TRUE(lineas[1].startsWith(QStringLiteral("Guardado: H/N, por %1 el ")
                                             .arg(qv::testing::TestDatabase::kClientUser)))
            << lineas[1].toStdString();
        EXPECT_TRUE(lineas.last().startsWith(QStringLiteral("Último cambio: ")))
            << lineas.last().toStdString();
        EXPECT_EQ(ventana->grab().size(), QSize(800, 558));
    };
    // The button saves the month's defaults first: the day is stored when the window reads it.
    QTest::mouseClick(F().BtnHistorial, Qt::LeftButton);
    EXPECT_TRUE(vista);
    EXPECT_TRUE(dialogos.Textos(qv::TDialogRequest::Kind::Error).empty());
}

} // namespace
