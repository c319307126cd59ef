// The main form as created by the load: its layout and captions, the pictures of the legend and
// the days, the season relabelling, the resize rule, key handling and a rendered screen.
#include "test_UGnCalenFixture.h"

#include "toolkit/widgets/TSpin.h"
#include <QDir>
#include <QImage>

namespace {

using Creacion = TFormaDePrueba;

// The name is the object name used to find the control. The rectangle is relative to the control's
// parent, as Qt gives it, so the (50, 7) of BitBtnAcepta is not a position on the form.
struct TCasoControl {
    const char* nombre;
    QRect geometria;
};

TEST_F(Creacion, LaFormaTieneSuTituloSuTamanoYCadaControlEnSuSitio) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    // Neither the form's own "Calendarios" nor the defaults of the parameters: the title and
    // program code shown must be the ones the host handed over.
    programa = QStringLiteral("QGnCalenX");
    // Both texts are set before Cargar, which hands them over as it loads the form. They differ
    // from the form's caption checked below, so neither can be mistaken for the other.
    titulo = QStringLiteral("Calendarios de Prueba");
    Cargar();
    EXPECT_EQ(F().objectName(), "FrmGnCalen");
    EXPECT_EQ(F().Caption(), "GESTION GENERAL - Calendarios");
    EXPECT_EQ(F().HelpContext, 561019);
    EXPECT_EQ(F().ClientWidth(), 800);
    EXPECT_EQ(F().ClientHeight(), 493);

    const TCasoControl controles[] = {
        {"QvCmbCdgTipca", {10, 10, 206, 21}},    {"BtnNuevoTipca", {225, 8, 75, 25}},
        {"BtnEditar", {305, 8, 75, 25}},         {"BtnBorrar", {390, 8, 75, 25}},
        {"BtnArchivos", {715, 8, 75, 25}},       {"SpnEdtYear", {40, 5, 56, 23}},
        {"CmbBxMonth", {200, 5, 110, 22}},       {"SpnBtnMonth", {315, 5, 20, 22}},
        {"DrwCalPrincipal", {10, 30, 586, 158}}, {"GrpBxFecha", {10, 194, 586, 68}},
        {"RdGrpTipoDia", {15, 15, 420, 40}},     {"ChkBxLaborable", {450, 30, 76, 17}},
        {"PnlTituloConv", {602, 2, 184, 26}},    {"PnlConvenciones", {602, 28, 184, 186}},
        {"PnlOkCancel", {160, 322, 202, 46}},    {"BitBtnAcepta", {50, 7, 108, 35}},
    };
    for (const auto& c : controles) {
        // findChild also looks inside nested panels, so the table can list controls of any depth
        // by name alone.
        auto* control = F().findChild<QWidget*>(c.nombre);
        ASSERT_NE(control, nullptr) << c.nombre;
        EXPECT_EQ(control->geometry(), c.geometria) << c.nombre;
    }
    // The panels are stacked: the first takes 41 pixels of height and the second starts at 41 and
    // ends at 41 + 275 = 316.
    EXPECT_EQ(F().PnlTipCa->geometry(), QRect(0, 0, 800, 41));
    EXPECT_EQ(F().Panel1->geometry(), QRect(0, 41, 800, 275));
    for (const auto& [imagen, arriba] : {std::pair{F().Image1, 25}, std::pair{F().Image2, 70},
                                         std::pair{F().Image3, 110}, std::pair{F().Image4, 150}}) {
        // Only the position of the legend pictures is fixed here, not their size.
        EXPECT_EQ(imagen->pos(), QPoint(23, arriba)) << imagen->objectName().toStdString();
    }

    EXPECT_EQ(F().BtnNuevoTipca->Caption(), "Nuevo...");
    EXPECT_EQ(F().BtnEditar->Caption(), "Editar...");
    EXPECT_EQ(F().BtnBorrar->Caption(), "Borrar...");
    EXPECT_EQ(F().PnlTituloConv->Caption(), "Convenciones");
    EXPECT_EQ(F().LblDiaHabil->Caption(), "Día Hábil");
    EXPECT_EQ(F().LblDiaDominical->Caption(), "Día Dominical");
    EXPECT_EQ(F().LblDiaFestivo->Caption(), "Día Festivo");
    EXPECT_EQ(F().LblDiaLaborable->Caption(), "Día Laborable");
    EXPECT_EQ(F().RdGrpTipoDia->Caption(), " Tipo de Día ");
    EXPECT_EQ(F().RdGrpTipoDia->Items(), (QStringList{"Hábil", "Dominical", "Festivo"}));
    EXPECT_EQ(F().RdGrpTipoDia->Columns(), 3);
    EXPECT_EQ(F().ChkBxLaborable->Caption(), "Laborable");
    EXPECT_EQ(F().BitBtnAcepta->Caption(), "&Guardar");
    EXPECT_EQ(F().BitBtnAcepta->Hint(), "Guardar último cambio");
    EXPECT_EQ(F().BitBtnSalir->Caption(), "Sa&lir");
    EXPECT_FALSE(F().BitBtnSalir->isVisible());
    EXPECT_EQ(F().CmbBxMonth->Items().ToStringList(),
              (QStringList{"Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio", "Agosto",
                           "Septiembre", "Octubre", "Noviembre", "Diciembre"}));
    EXPECT_EQ(F().SpnEdtYear->minimum(), 1900);
    EXPECT_EQ(F().SpnEdtYear->maximum(), 3000);
    EXPECT_EQ(F().NotasQuorva->TituloForma, "Calendarios de Prueba");
    EXPECT_EQ(qv::Application().Title, "Calendarios de Prueba") << "the title of its boxes";
    EXPECT_EQ(F().NotasQuorva->Forma, "FrmGnCalen");
    EXPECT_EQ(gStNombProg, "QGnCalenX");

    QStringList menu;
    for (int i = 0; i < F().PppMenuDias->Count(); ++i) {
        menu << F().PppMenuDias->Items(i)->Caption();
    }
    // The order matters beyond the looks, since items are also reached by index; "-" is a
    // separator and takes an index of its own.
    EXPECT_EQ(menu, (QStringList{"Hábil", "Dominical", "Festivo", "-", "Laborable"}));
    EXPECT_EQ(qv::PopupMenuOf(&Grid()), F().PppMenuDias);
    // The unload comes last because the checks above read the form. The title belongs to an
    // application object that outlives it, so it has to be given back.
    Descargar();
    EXPECT_TRUE(qv::Application().Title.isEmpty()) << "the host's boxes are its own again";
}

TEST_F(Creacion, LasImagenesSeCarganEnSuOrdenConElBlancoTransparente) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    Cargar();
    // The legend has one picture for each of its four labels; the days need six, three kinds by
    // working or not.
    EXPECT_EQ(F().ImgLstConv->Count(), 4);
    EXPECT_EQ(F().ImgLstDias->Count(), 6);
    const QImage vacio = F().Image1->Picture().Pixmap().toImage();
    EXPECT_EQ(vacio.size(), QSize(16, 16)) << "the legend list has the desktop's own size";
    EXPECT_EQ(vacio.pixelColor(0, 0).alpha(), 0) << "white is see-through";
    // Each legend picture is its own resource as a list of the desktop's size holds it, in the
    // order of the legend: a swap of two pictures shows here.
    const std::pair<qv::TImage*, const char*> leyenda[] = {{F().Image1, "HABNOL"},
                                                           {F().Image2, "DOMNOL"},
                                                           {F().Image3, "FESNOL"},
                                                           {F().Image4, "LABORA"}};
    std::vector<QImage> vistas;
    for (const auto& [imagen, recurso] : leyenda) {
        qv::TBitmap original;
        original.LoadFromFile(QStringLiteral(":/dias/") + recurso);
        ASSERT_FALSE(original.Empty()) << recurso;
        // The expected picture goes through a list of its own, with white masked, because the raw
        // resource would not match: as a day HABNOL measures 30 by 12, while the legend shows it
        // at 16 by 16.
        qv::TImageList lista(nullptr, QStringLiteral("ImgLstEsperada"));
        lista.AddMasked(original, qv::clWhite);
        qv::TBitmap esperado;
        lista.GetBitmap(0, esperado);
        const QImage vista = imagen->Picture().Pixmap().toImage();
        EXPECT_EQ(vista, esperado.Pixmap().toImage())
            << imagen->objectName().toStdString() << " shows " << recurso;
        // Each picture is compared with those before it, which for four makes 0 + 1 + 2 + 3 = 6
        // comparisons, every pair once.
        for (const QImage& otra : vistas) {
            EXPECT_NE(vista, otra) << imagen->objectName().toStdString() << " is told apart";
        }
        vistas.push_back(vista);
    }
    const std::pair<const char*, qv::TBitmap*> dias[] = {
        {"HABLAB", gBmHabLab.get()}, {"DOMLAB", gBmDomLab.get()}, {"FESLAB", gBmFesLab.get()},
        {"HABNOL", gBmHabNol.get()}, {"DOMNOL", gBmDomNol.get()}, {"FESNOL", gBmFesNol.get()}};
    for (const auto& [recurso, bitmap] : dias) {
        ASSERT_NE(bitmap, nullptr) << recurso;
        EXPECT_EQ(bitmap->Pixmap().size(), QSize(30, 12)) << recurso;
        // The resource is read again without any mask, so that its white pixels can still be seen
        // and compared with the transparent ones.
        QImage original(QStringLiteral(":/dias/") + recurso);
        ASSERT_FALSE(original.isNull()) << recurso;
        const QImage imagen = bitmap->Pixmap().toImage();
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 30; ++x) {
                // The mask drops the alpha byte, so a pixel counts as white by its colour alone.
                const bool blanco = (original.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
                // The comparison works both ways: a white pixel left opaque fails, and so does a
                // coloured one made transparent. ASSERT stops at the first of the 360 pixels that
                // differs instead of reporting them all.
                ASSERT_EQ(imagen.pixelColor(x, y).alpha() == 0, blanco)
                    << recurso << " at " << x << "," << y;
            }
        }
    }
    EXPECT_TRUE(ElegirBitmapDia(u'X', u'S').Empty()) << "a code this editor never writes";
    // The addresses are compared, not the pixels: the function must return the shared bitmap
    // itself and not a copy.
    EXPECT_EQ(&ElegirBitmapDia(u'D', u'S'), gBmDomLab.get());
    EXPECT_EQ(&ElegirBitmapDia(u'F', u'N'), gBmFesNol.get());
}

TEST_F(Creacion, ConInicialesBPLosTiposSeLlamanTemporadas) {
    // The type is stored with the same initials the form is loaded with, BP, which here change the
    // labels and hide the working-day controls.
    base.AddCalendarType(1, 1, "BP", "TEMPORADAS");
    Cargar("BP");
    EXPECT_EQ(F().RdGrpTipoDia->Items(),
              (QStringList{"Temporada Baja", "Temporada Alta", "Festivo"}));
    EXPECT_EQ(F().LblDiaHabil->Caption(), "Temporada Baja");
    EXPECT_EQ(F().LblDiaDominical->Caption(), "Temporada Alta");
    EXPECT_FALSE(F().ChkBxLaborable->isVisible());
    EXPECT_FALSE(F().Image4->isVisible());
    EXPECT_FALSE(F().LblDiaLaborable->isVisible());
    // The menu is not relabelled: it keeps "Hábil" while the group and the legend say "Temporada
    // Baja".
    EXPECT_EQ(F().PppMenuDias->Items(0)->Caption(), "Hábil");

    IrA(2024, 3, 1);
    ClicEnDia(5);
    // 5 March 2024 is a Tuesday, yet with these initials the day holds N. That is the starting
    // value the menu must turn into S.
    EXPECT_EQ(gArregloDeDias[5].Laborable, "N");
    MenuEnDia(5);
    ElegirDelMenu(F().MnItmLaborable);
    EXPECT_EQ(gArregloDeDias[5].Laborable, "S") << "the menu still toggles the hidden flag";
    EXPECT_TRUE(gArregloDeDias[5].Modificado);
}

TEST_F(Creacion, CadaCambioDeTamanoDevuelveElPanelDeBotonesA160) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    Cargar();
    // The panel is first moved away from 160, so that finding it there afterwards is the work of
    // the resize.
    F().PnlOkCancel->SetLeft(300);
    F().CambiarTamano(1000, 600);
    // Pending events are delivered before the check, since the form may react to its new size only
    // then.
    QApplication::processEvents();
    EXPECT_EQ(F().PnlOkCancel->Left(), 160);
    F().CambiarAltura(520);
    QApplication::processEvents();
    EXPECT_EQ(F().PnlOkCancel->Left(), 160);
}

TEST_F(Creacion, IntroPasaAlControlSiguiente) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    Cargar();
    // The application reports a focus widget only when one of its windows is active, so the form
    // is activated before the key is sent.
    F().activateWindow();
    F().QvCmbCdgTipca->setFocus();
    QApplication::processEvents();
    QTest::keyClick(F().QvCmbCdgTipca, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), F().BtnNuevoTipca);
}

// Tab runs through the form as it reads, from the type strip down to the company selector;
// the hidden "Sa&lir" and the base form's "&Cancelar", which stands outside its panel, are
// never reached.
TEST_F(Creacion, TabRecorreLaFormaEnOrdenDeLecturaYNoLlegaAlCancelarFueraDelPanel) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    // The stored holiday makes "Festivo", item 2, the checked one. Tab stops only at the checked
    // item of the group, so this fixes the name RdGrpTipoDia2 in the expected list.
    base.AddDay(1, "BI", 1, "2024-03-08", "F", "N");
    Cargar();
    IrA(2024, 3, 8);
    F().grab();
    ASSERT_EQ(F().RdGrpTipoDia->ItemIndex(), 2);
    F().activateWindow();
    // Keyboard focus depends on the window being active, which the window system may grant late;
    // without the wait the first name could be read from no widget at all.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&F()));
    F().QvCmbCdgTipca->setFocus();
    // The edit inside the year spin stands for the spin edit; the day-kind items are one stop, the
    // checked one.
    const auto nombre = [&](QWidget* foco) {
        if (F().SpnEdtYear->isAncestorOf(foco)) {
            return F().SpnEdtYear->objectName();
        }
        for (int i = 0; i < 3; ++i) {
            if (foco == F().RdGrpTipoDia->Button(i)) {
                return QStringLiteral("RdGrpTipoDia%1").arg(i);
            }
        }
        return foco->objectName();
    };
    QStringList visitados;
    // The walk ends at the first name seen before, normally the starting one after 17 stops. The
    // limit of 40 ends it too if the focus never comes back to a visited control.
    for (int i = 0; i < 40 && !visitados.contains(nombre(QApplication::focusWidget())); ++i) {
        visitados << nombre(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    const QStringList esperado{
        "QvCmbCdgTipca", "BtnNuevoTipca",   "BtnEditar",       "BtnBorrar",     "BtnFestivos",
        "BtnAnio",       "BtnHistorial",    "BtnArchivos",     "SpnEdtYear",    "CmbBxMonth",
        "SpnBtnMonthUp", "SpnBtnMonthDown", "DrwCalPrincipal", "RdGrpTipoDia2", "ChkBxLaborable",
        "BitBtnAcepta",  "cmbEmpresa"};
    // The lists are joined into one text so that a failure prints both orders whole.
    EXPECT_EQ(visitados.join(", ").toStdString(), esperado.join(", ").toStdString());
    EXPECT_EQ(QApplication::focusWidget(), F().QvCmbCdgTipca) << "after the last, the first";
}

// Renders the form with a classified month to a PNG, so anyone can look at it.
TEST_F(Creacion, LaFormaConUnMesSeDibujaEnUnPng) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    // The four days mix kinds and working flags: a holiday not worked, a working Saturday, a
    // working Sunday and a working holiday, each with its own picture in the grid.
    base.AddDay(1, "BI", 1, "2024-03-08", "F", "N");
    base.AddDay(1, "BI", 1, "2024-03-09", "H", "S");
    base.AddDay(1, "BI", 1, "2024-03-17", "D", "S");
    base.AddDay(1, "BI", 1, "2024-03-25", "F", "S");
    Cargar();
    IrA(2024, 3, 12);
    const QImage imagen = F().grab().toImage();
    const QString carpeta = QDir::temp().filePath("qv-vistas");
    QDir().mkpath(carpeta);
    const QString archivo = QDir(carpeta).filePath("FrmGnCalen.png");
    ASSERT_TRUE(imagen.save(archivo)) << archivo.toStdString();
    EXPECT_EQ(imagen.size(), QSize(800, 493));
    // F with S must give the working-holiday picture and, below, D with S the working-Sunday one,
    // which ties the stored codes to what the grid draws.
    EXPECT_EQ(Grid().PastedBitmap(qv::TDateTime::EncodeDate(2024, 3, 25)).toImage(),
              gBmFesLab->Pixmap().toImage());
    EXPECT_EQ(Grid().PastedBitmap(qv::TDateTime::EncodeDate(2024, 3, 17)).toImage(),
              gBmDomLab->Pixmap().toImage());
}

// The dialogs of the strip's added buttons open centred over the main form, not at the
// screen's corner. (The year window is larger than the test's screen, which keeps it inside.)
TEST_F(Creacion, LosDialogosAnadidosSeAbrenCentradosSobreLaForma) {
    qputenv("QUORVA_HOLIDAYS_DIR", QV_TEST_SOURCE_DIR "/data/holidays");
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    Cargar();
    // With no type chosen "Festivos..." is disabled and the click would open nothing.
    ElegirTipo(1);
    const QRect pantalla = F().screen()->availableGeometry();
    QRect forma = F().frameGeometry();
    // The form is centred on the screen so that a dialog centred over it has room on every side
    // and is not pushed away by an edge.
    forma.moveCenter(pantalla.center());
    F().move(forma.topLeft());
    for (qv::TButton* boton : {F().BtnFestivos, F().BtnHistorial, F().BtnArchivos}) {
        SCOPED_TRACE(boton->objectName().toStdString());
        // A new rectangle for each button starts out invalid, so a dialog that never appears is
        // caught by the ASSERT below and not hidden by the previous one's position.
        QRect vista;
        dialogos.alMostrarForma = [&](qv::TForm& f) { vista = f.frameGeometry(); };
        QTest::mouseClick(boton, Qt::LeftButton);
        // The callback holds a reference to the rectangle of this round, so it is removed before
        // that goes out of scope.
        dialogos.alMostrarForma = nullptr;
        ASSERT_TRUE(vista.isValid()) << "the dialog was shown";
        // The distance is the sum of both offsets, so 2 pixels across and 2 down still pass. The
        // margin leaves room for rounding when sizes are halved.
        EXPECT_LE((vista.center() - F().frameGeometry().center()).manhattanLength(), 4)
            << vista.x() << "," << vista.y();
    }
    EXPECT_TRUE(dialogos.Textos(qv::TDialogRequest::Kind::Error).empty())
        << dialogos.Textos(qv::TDialogRequest::Kind::Error).front().toStdString();
}

} // namespace
