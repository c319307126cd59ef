// Month navigation as a user drives it: the month combo, the month spin, the year arrows, days
// picked in the grid, and the typical event from the right-click to the stored day.
#include "test_UGnCalenFixture.h"

#include <QLocale>
#include <QToolButton>

namespace {

using Navegacion = TFormaDePrueba;

// One row of the navigation table: the form is first put on desde, accion then works a single
// control, and hasta is the date that must be shown afterwards.
struct TCasoNavegacion {
    const char* nombre;
    QDate desde;
    std::function<void(TFrmGnCalen&)> accion;
    QDate hasta;
};

// In Qt setCurrentIndex does not emit activated, which is kept for a choice by the user, so the
// signal is emitted by hand after the index is set. The index counts from zero: 3 is April.
void ElegirMes(TFrmGnCalen& pForma, int pInIndice) {
    pForma.CmbBxMonth->setCurrentIndex(pInIndice);
    emit pForma.CmbBxMonth->activated(pInIndice);
}

TEST_F(Navegacion, ElMesElAnioYLaFlechaLlevanAlDiaQueElMesTiene) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    Cargar();
    // Returns an action with the direction captured by value, so it stays valid after this call
    // ends and the form is only needed when the case runs.
    const auto flechaDelMes = [](bool arriba) {
        return [arriba](TFrmGnCalen& f) {
            QTest::mouseClick(arriba ? f.SpnBtnMonth->UpButton() : f.SpnBtnMonth->DownButton(),
                              Qt::LeftButton);
        };
    };
    // The cases cover two rules. A day the target month lacks falls back to its last day, as 31
    // May becomes 30 June and 29 Feb 2024 becomes 28 Feb 2025. The month spin wraps within the
    // year, so December up gives January 2024, not January 2025.
    const TCasoNavegacion casos[] = {
        {"31 Jan 2024 + Febrero -> 29 Feb 2024",
         {2024, 1, 31},
         [](TFrmGnCalen& f) { ElegirMes(f, 1); },
         {2024, 2, 29}},
        {"31 Mar 2024 + Abril -> 30 Apr 2024",
         {2024, 3, 31},
         [](TFrmGnCalen& f) { ElegirMes(f, 3); },
         {2024, 4, 30}},
        {"15 Jul 2024 + Enero -> 15 Jan 2024",
         {2024, 7, 15},
         [](TFrmGnCalen& f) { ElegirMes(f, 0); },
         {2024, 1, 15}},
        {"December spin up stays in the year -> January 2024",
         {2024, 12, 10},
         flechaDelMes(true),
         {2024, 1, 10}},
        {"January spin down stays in the year -> December 2024",
         {2024, 1, 10},
         flechaDelMes(false),
         {2024, 12, 10}},
        {"31 May spin up -> 30 June", {2024, 5, 31}, flechaDelMes(true), {2024, 6, 30}},
        {"29 Feb 2024 year up -> 28 Feb 2025",
         {2024, 2, 29},
         [](TFrmGnCalen& f) { QTest::keyClick(f.SpnEdtYear, Qt::Key_Up); },
         {2025, 2, 28}},
        {"10 Mar 2024 year down -> 10 Mar 2023",
         {2024, 3, 10},
         [](TFrmGnCalen& f) { QTest::keyClick(f.SpnEdtYear, Qt::Key_Down); },
         {2023, 3, 10}},
    };
    // One form serves all the cases, so each one goes to its own start date first and does not
    // depend on where the previous case ended.
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        IrA(caso.desde.year(), caso.desde.month(), caso.desde.day());
        caso.accion(F());
        EXPECT_EQ(Mostrada(), caso.hasta);
        EXPECT_EQ(F().SpnEdtYear->Value(), caso.hasta.year());
        // The combo counts months from 0 and QDate from 1, hence the minus one.
        EXPECT_EQ(F().CmbBxMonth->ItemIndex(), caso.hasta.month() - 1);
        // The shared month state must agree with the controls: after 31 Jan plus Febrero it holds
        // 29 days, running from 1 Feb to 29 Feb 2024.
        EXPECT_EQ(gSmDiasMes, caso.hasta.daysInMonth());
        EXPECT_EQ(gTDPrimerDia.ToQDate(), QDate(caso.hasta.year(), caso.hasta.month(), 1));
        EXPECT_EQ(gTDUltimoDia.ToQDate(),
                  QDate(caso.hasta.year(), caso.hasta.month(), caso.hasta.daysInMonth()));
        EXPECT_EQ(gWdDiaSeleccionado, caso.hasta.day());
        EXPECT_EQ(gArregloDeDias[1].Fecha.ToQDate(),
                  QDate(caso.hasta.year(), caso.hasta.month(), 1))
            << "the table holds the new month";
    }
    EXPECT_TRUE(dialogos.Textos(qv::TDialogRequest::Kind::Error).empty());
}

TEST_F(Navegacion, OtroDiaDelMesNoGuardaYOtroMesGuardaElAnterior) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    Cargar();
    IrA(2024, 3, 1);
    ClicEnDia(3);
    MenuEnDia(3);
    ElegirDelMenu(F().MnItmFestivo);

    // The holiday on the 3rd is still pending here. Moving inside the month may change the
    // selection only, so the edit has to stay in memory and out of the database.
    ClicEnDia(20);
    EXPECT_EQ(gWdDiaSeleccionado, 20);
    EXPECT_TRUE(base.Days(1, "BI", 1, 2024, 3).empty()) << "a day move saves nothing";
    EXPECT_EQ(gArregloDeDias[3].TipoDia, "F") << "and keeps the pending change";

    ElegirMes(F(), 3);
    const qv::testing::StoredDays marzo = base.Days(1, "BI", 1, 2024, 3);
    // Only the 3rd was edited, yet 31 rows are expected: no day of March was stored before, so
    // leaving the month writes them all.
    EXPECT_EQ(marzo.size(), 31u);
    EXPECT_EQ(marzo.at(QDate(2024, 3, 3)).dayType, "F");
    // The array is indexed by day of the month and reused for the next one, so March has to be
    // saved before April is read over it.
    EXPECT_EQ(gArregloDeDias[3].Fecha.ToQDate(), QDate(2024, 4, 3));
}

TEST_F(Navegacion, ElEventoTipicoDelDomingoFestivoAlMesSiguiente) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    const QDate hoy = QDate::currentDate();
    // These rows carry the user OTRO, which later shows which of them the save rewrote.
    base.AddMonth(1, "BI", 1, hoy.year(), hoy.month());
    Cargar();
    ASSERT_EQ(Mostrada(), hoy) << "the type loads at the server's date";
    const int domingo = PrimerDomingo(hoy);
    const QDate fecha(hoy.year(), hoy.month(), domingo);

    ClicEnDia(domingo);
    MenuEnDia(domingo);
    EXPECT_TRUE(F().MnItmDominical->Checked()) << "the popup marks the day's kind";
    EXPECT_FALSE(F().MnItmLaborable->Checked());
    // Created after the popup is open, so that only repaints caused by the menu choice are
    // counted.
    TContadorDePintadas contador(&Grid());
    ElegirDelMenu(F().MnItmFestivo);
    EXPECT_GE(contador.pintadas, 1) << "the grid repaints the changed day";
    EXPECT_EQ(F().RdGrpTipoDia->ItemIndex(), 2);
    EXPECT_EQ(gArregloDeDias[domingo].TipoDia, "F");
    EXPECT_EQ(gArregloDeDias[domingo].Laborable, "N");
    EXPECT_TRUE(gArregloDeDias[domingo].Modificado);
    F().grab();
    // Compared as images because QPixmap has no equality operator, while QImage compares pixels.
    EXPECT_EQ(Grid().PastedBitmap(qv::TDateTime::FromQDate(fecha)).toImage(),
              gBmFesNol->Pixmap().toImage());

    // The stored time is cut to whole seconds, so a save at 10:00:05.9 reads back as 10:00:05. The
    // two seconds of slack keep it from looking earlier than the click.
    const QDateTime antes = QDateTime::currentDateTime().addSecs(-2);
    QTest::mouseClick(F().SpnBtnMonth->UpButton(), Qt::LeftButton);

    const qv::testing::StoredDays dias = base.Days(1, "BI", 1, hoy.year(), hoy.month());
    const qv::testing::StoredDay& guardado = dias.at(fecha);
    EXPECT_EQ(guardado.dayType, "F");
    EXPECT_EQ(guardado.working, "N");
    EXPECT_EQ(guardado.user, qv::testing::TestDatabase::kClientUser);
    EXPECT_EQ(guardado.state, "M");
    EXPECT_GE(QDateTime::fromString(guardado.time.left(19), "yyyy-MM-dd HH:mm:ss"), antes);
    // Only the flagged day may be written; a save that rewrote the whole month would replace OTRO
    // in the other rows.
    for (const auto& [otro, fila] : dias) {
        if (otro != fecha) {
            EXPECT_EQ(fila.user, "OTRO") << otro.toString(Qt::ISODate).toStdString();
        }
    }

    // The remainder makes December wrap: 12 % 12 + 1 is 1, while March gives 3 % 12 + 1, or 4. The
    // year stays the same.
    const int siguiente = hoy.month() % 12 + 1;
    EXPECT_EQ(Mostrada().month(), siguiente);
    EXPECT_EQ(Mostrada().year(), hoy.year());
    EXPECT_EQ(gArregloDeDias[1].Fecha.ToQDate(), QDate(hoy.year(), siguiente, 1));
    EXPECT_TRUE(gArregloDeDias[1].Modificado) << "the new month has no stored days";
}

// The Overview's typical event without a left click first: the right-click picks the Sunday
// under the pointer, and the menu acts on it rather than on the day selected before.
TEST_F(Navegacion, ElClicDerechoEligeElDiaAntesDeAbrirElMenu) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    base.AddMonth(1, "BI", 1, 2024, 3);
    Cargar();
    // Another day is selected first, so a menu that acted on the old selection would change the
    // 25th and be caught below.
    IrA(2024, 3, 25);
    F().grab();
    ASSERT_EQ(F().RdGrpTipoDia->ItemIndex(), 0) << "the 25th is a business day";

    MenuEnDia(10);
    EXPECT_EQ(Mostrada(), QDate(2024, 3, 10));
    EXPECT_EQ(gWdDiaSeleccionado, 10);
    EXPECT_TRUE(F().PppMenuDias->Menu()->isVisible());
    EXPECT_TRUE(F().MnItmDominical->Checked()) << "the menu shows the Sunday's kind";
    EXPECT_FALSE(F().MnItmHbil->Checked());
    F().grab();
    EXPECT_EQ(F().GrpBxFecha->Caption(),
              " " + TextoFechaLarga(qv::TDateTime::EncodeDate(2024, 3, 10)) + " ")
        << "the date box follows, as for a left click";
    EXPECT_EQ(F().RdGrpTipoDia->ItemIndex(), 1);

    ElegirDelMenu(F().MnItmFestivo);
    EXPECT_EQ(gArregloDeDias[10].TipoDia, "F");
    EXPECT_TRUE(gArregloDeDias[10].Modificado);
    EXPECT_EQ(gArregloDeDias[25].TipoDia, "H");
    EXPECT_FALSE(gArregloDeDias[25].Modificado);

    // The header row and the blank cells after the 31st hold no day: the selection stays.
    const QRect cabecera = Grid().CellRect(3, 0);
    // The column of the 31st depends on the first day of the week, so the cell is computed from
    // the grid's own setting.
    const QPoint ultimo = drawcale::CeldaDeDia(2024, 3, Grid().StartOfWeek, 31);
    const QRect blanca = Grid().CellRect(ultimo.x() + 1, ultimo.y());
    for (const QPoint& punto : {cabecera.center(), blanca.center()}) {
        ClicDerecho(punto);
        // Hidden each time so that an open popup cannot take the next click.
        F().PppMenuDias->Menu()->hide();
        EXPECT_EQ(Mostrada(), QDate(2024, 3, 10));
    }
    EXPECT_EQ(gWdDiaSeleccionado, 10);
}

TEST_F(Navegacion, ElCuadroDeLaFechaSigueAlDiaElegido) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    // A holiday that is also a working day, so the checkbox must follow the stored row and cannot
    // be derived from the day type. The 5th has no row and shows the weekday default.
    base.AddDay(1, "BI", 1, "2024-03-06", "F", "S");
    Cargar();
    IrA(2024, 3, 5);
    F().grab();
    // The long date has to read in Spanish on any machine: a Spanish system supplies its own
    // format, and any other must show the fixed text.
    const QString esperado =
        QLocale::system().language() == QLocale::Spanish
            ? QLocale::system().toString(QDate(2024, 3, 5), QLocale::LongFormat)
            : QStringLiteral("martes, 5 de marzo de 2024");
    EXPECT_EQ(F().GrpBxFecha->Caption(), " " + esperado + " ");
    EXPECT_EQ(F().RdGrpTipoDia->ItemIndex(), 0);
    EXPECT_TRUE(F().ChkBxLaborable->Checked());
    EXPECT_TRUE(F().ChkBxLaborable->isEnabled());

    ClicEnDia(6);
    F().grab();
    EXPECT_TRUE(F().GrpBxFecha->Caption().contains("6 de marzo"));
    EXPECT_EQ(F().RdGrpTipoDia->ItemIndex(), 2);
    EXPECT_TRUE(F().ChkBxLaborable->Checked());
    // Selecting a day sets the radio group and the checkbox from code. If that counted as an edit,
    // merely looking at a day would rewrite its row.
    EXPECT_FALSE(gArregloDeDias[6].Modificado) << "the refresh flags nothing";
    EXPECT_TRUE(base.Days(1, "BI", 1, 2024, 3).at(QDate(2024, 3, 6)).user == "OTRO");
}

TEST_F(Navegacion, SinTipoCargadoLosControlesDeFechaEstanOcultos) {
    Cargar();
    // The element type is spelled out because the pointers have different widget classes and could
    // not be deduced as one list.
    for (QWidget* control : std::initializer_list<QWidget*>{
             F().SpnEdtYear, F().CmbBxMonth, F().SpnBtnMonth, &Grid(), F().GrpBxFecha}) {
        EXPECT_FALSE(control->isVisible()) << control->objectName().toStdString();
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    }
}

} // namespace
