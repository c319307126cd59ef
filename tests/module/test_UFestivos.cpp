// The "Festivos..." button and its dialog, driven as a person would on a SQLite file of their
// own through the "local" protocol: the button's place and when it is disabled, the pending days
// saved first, the preview with its checks, "Generar año completo", "Aplicar" and the shown
// month read again, a local rule added, and a stale preview refused with nothing written.
#include "test_UTipcaFixture.h"

#include "module/UFestivos.h"
#include "module/UReglaLocal.h"

namespace {

// A test drives the dialog inside the callback it hands to Abrir, while the dialog is still open,
// and checks the database, the messages and the month grid once Abrir has returned. References to
// the dialog and its controls are therefore used only within the callback.
class Festivos : public TDialogosDePrueba {
protected:
    void SetUp() override {
        // The holiday rules are read from the test's own data folder, so the expected dates rest
        // on files kept with the tests. SetUp runs before the test body, so the variable is in
        // place when the form is loaded.
        qputenv("QUORVA_HOLIDAYS_DIR", QV_TEST_SOURCE_DIR "/data/holidays");
        base.AddCalendarType(1, 1, "BI", "GENERAL");
    }

    static TFrmFestivos& Dialogo(qv::TForm& pForma) {
        auto* dialogo = dynamic_cast<TFrmFestivos*>(&pForma);
        EXPECT_TRUE(dialogo) << pForma.objectName().toStdString();
        return *dialogo;
    }

    static int FilaDe(const TFrmFestivos& d, const QString& pStFecha) {
        for (int i = 0; i < d.GrdVistaPrevia->RowCount(); ++i) {
            // Column 1 holds the date followed by the weekday, as in "01/05/2025 jueves", so only
            // the start is compared. The first match wins, and -1 means the preview has no such
            // day.
            if (d.GrdVistaPrevia->Cell(i, 1).startsWith(pStFecha)) {
                return i;
            }
        }
        return -1;
    }

    static void ElegirPais(TFrmFestivos& d, const QString& pStNombre) {
        const int indice = d.CmbPais->findText(pStNombre);
        // A failed ASSERT leaves only this helper, not the test that called it: with a name that
        // is not listed, nothing is chosen and the test goes on.
        ASSERT_GE(indice, 0) << pStNombre.toStdString();
        ElegirEnCombo(*d.CmbPais, indice);
    }

    // The person moves to a row and ticks or unticks it with the space bar.
    static void MarcarConEspacio(TFrmFestivos& d, int pInFila) {
        d.GrdVistaPrevia->setFocus();
        // The row is made current first because the key acts on the current cell. Pressing a real
        // key, and not calling a setter, lets the tests see that a manual row refuses the mark.
        d.GrdVistaPrevia->setCurrentCell(pInFila, 2);
        QTest::keyClick(d.GrdVistaPrevia, Qt::Key_Space);
    }
};

TEST_F(Festivos, ElBotonVaTrasBorrarYSeApagaSinTipoYParaAuditores) {
    CargarConDialogos();
    const qv::TButton& boton = *F().BtnFestivos;
    EXPECT_EQ(boton.objectName(), "BtnFestivos");
    EXPECT_EQ(boton.Caption(), "Festivos...");
    // "Borrar..." starts at 390 and is 75 wide, so it ends at 465; 10 more pixels give 475, the
    // left edge expected here.
    EXPECT_EQ(boton.geometry(), QRect(475, 8, 75, 25));
    EXPECT_EQ(boton.parentWidget(), F().BtnBorrar->parentWidget());
    EXPECT_EQ(boton.font(), F().BtnBorrar->font());
    ElegirTipo(1);
    EXPECT_TRUE(boton.isEnabled());
    // Accepting the delete dialog removes the type just chosen. The button was enabled a line
    // before, so its being disabled afterwards comes from the type going away.
    Abrir(F().BtnBorrar, [&](qv::TForm&) { Pulsar(FrmTipcaDel->BitBtnOK); });
    EXPECT_FALSE(boton.isEnabled()) << "the delete dialog leaves no type shown";
}

TEST_F(Festivos, ElBotonSeApagaParaAuditores) {
    // Only the user differs from the other tests. A type is chosen as well, so that the lack of
    // one cannot be what disables the button.
    Cargar(QStringLiteral("BI"), qv::testing::TestDatabase::kClientAuditor);
    ElegirTipo(1);
    EXPECT_FALSE(F().BtnFestivos->isEnabled()) << "an auditor cannot write holidays";
}

TEST_F(Festivos, VistaPreviaMarcasAplicarConAnioCompletoYMesReleido) {
    base.AddDay(1, "BI", 1, "2025-01-01", "H", "N"); // a working holiday set by hand
    CargarConDialogos();
    ElegirTipo(1);
    IrA(2025, 5, 20);
    // This changes 2 May in memory only. The first check inside the dialog finds the F in the
    // database, which shows that the click on the button saved it.
    F().ModificarArregloDeDias(2, QChar('T'), qv::Variant(QStringLiteral("F")));
    Abrir(F().BtnFestivos, [&](qv::TForm& f) {
        TFrmFestivos& d = Dialogo(f);
        EXPECT_EQ(base.Days(1, "BI", 1, 2025, 5).at(QDate(2025, 5, 2)).dayType, "F")
            << "pending days saved before the dialog opened";
        EXPECT_EQ(d.SpnAnio->Value(), 2025) << "the shown year";
        EXPECT_EQ(d.Caption(), "Festivos del tipo de calendario 1 GENERAL")
            << "the type it acts on";
        EXPECT_EQ(d.GrdVistaPrevia->RowCount(), 0) << "no country chosen yet";
        EXPECT_FALSE(d.BitBtnAplicar->isEnabled());
        // The preview is filled by this choice: it had no rows before it, and no test step asks
        // for it separately.
        ElegirPais(d, QStringLiteral("Colombia"));
        ASSERT_GE(d.GrdVistaPrevia->RowCount(), 15);

        const int anioNuevo = FilaDe(d, QStringLiteral("01/01/2025"));
        ASSERT_GE(anioNuevo, 0);
        EXPECT_EQ(d.GrdVistaPrevia->Cell(anioNuevo, 5), "manual");
        // Two things are checked for 1 January: the row offers no mark, and pressing the space bar
        // on it does not create one. It is a Wednesday stored as H and N, which is not its weekday
        // default, hence "manual".
        EXPECT_FALSE(d.GrdVistaPrevia->Checkable(anioNuevo));
        MarcarConEspacio(d, anioNuevo);
        EXPECT_FALSE(d.GrdVistaPrevia->Checked(anioNuevo)) << "a manual row cannot be checked";

        // 1 May is already stored by now, because the whole month was saved with the pending day.
        // It still counts as "nuevo", unlike 1 January, since what was stored is just the default
        // of a Thursday.
        const int trabajo = FilaDe(d, QStringLiteral("01/05/2025"));
        ASSERT_GE(trabajo, 0);
        EXPECT_EQ(d.GrdVistaPrevia->Cell(trabajo, 1), "01/05/2025 jueves");
        EXPECT_EQ(d.GrdVistaPrevia->Cell(trabajo, 3), "Festivo no lab.");
        EXPECT_EQ(d.GrdVistaPrevia->Cell(trabajo, 5), "nuevo")
            << "the untouched month saved on opening holds only weekday defaults";
        EXPECT_FALSE(d.GrdVistaPrevia->item(trabajo, 3)->icon().isNull()) << "the day picture";
        // The loop only sets a condition on the rows under review; it does not require that the
        // year has one.
        for (int i = 0; i < d.GrdVistaPrevia->RowCount(); ++i) {
            if (d.GrdVistaPrevia->Cell(i, 5) == "sujeto a decreto") {
                EXPECT_FALSE(d.GrdVistaPrevia->Checked(i)) << "review rows start unchecked";
            }
        }
        const int navidad = FilaDe(d, QStringLiteral("25/12/2025"));
        ASSERT_GE(navidad, 0);
        EXPECT_TRUE(d.GrdVistaPrevia->Checked(navidad));
        // Christmas is the row left out on purpose. Its mark is removed here so that the checks
        // after "Aplicar" can compare it with 8 December, which keeps its own.
        MarcarConEspacio(d, navidad);
        EXPECT_FALSE(d.GrdVistaPrevia->Checked(navidad));
        Pulsar(d.ChkGenerarAnio);
        EXPECT_TRUE(d.ChkGenerarAnio->Checked());
        // The picture is taken after the marks are changed, so it shows an unchecked row and the
        // year box ticked.
        GuardarPng(f, QStringLiteral("FrmFestivos"));
        Pulsar(d.BitBtnAplicar);
        EXPECT_EQ(d.ModalResult(), qv::mrOk);
    });
    EXPECT_TRUE(Errores().empty()) << Errores().front().toStdString();
    // Exactly one message must sum up the whole operation. Its parts are compared without their
    // counts, so a change in the number of holidays in the rules does not break the test.
    const std::vector<QString> mensajes = dialogos.Textos(qv::TDialogRequest::Kind::Message);
    ASSERT_EQ(mensajes.size(), 1u);
    EXPECT_TRUE(mensajes[0].startsWith("Tipo de calendario 1 GENERAL, año 2025: "))
        << mensajes[0].toStdString();
    EXPECT_TRUE(mensajes[0].contains(" días escritos con las reglas de festivos; "))
        << mensajes[0].toStdString();
    EXPECT_TRUE(mensajes[0].contains(" días sin registro guardados con su valor por defecto."))
        << mensajes[0].toStdString();
    // The grid shows the month as it now is, with no click needed.
    EXPECT_EQ(Grid().PastedBitmap(qv::TDateTime::EncodeDate(2025, 5, 1)).toImage(),
              gBmFesNol->Pixmap().toImage());
    // 8 December 2025 is a Monday and 25 December a Thursday, both working weekdays by default.
    // Only the row that kept its mark becomes F; the other is filled in as H.
    EXPECT_EQ(base.Days(1, "BI", 1, 2025, 12).at(QDate(2025, 12, 8)).dayType, "F");
    EXPECT_EQ(base.Days(1, "BI", 1, 2025, 12).at(QDate(2025, 12, 25)).dayType, "H")
        << "an unchecked row is left to its weekday default by the whole year";
    EXPECT_EQ(base.Days(1, "BI", 1, 2025, 1).at(QDate(2025, 1, 1)).working, "N");
    EXPECT_EQ(base.Days(1, "BI", 1, 2025, 1).at(QDate(2025, 1, 1)).dayType, "H") << "kept by hand";
    // Nothing in this test touched March before "Aplicar", so its 31 rows can only come from the
    // whole year being generated.
    EXPECT_EQ(base.Days(1, "BI", 1, 2025, 3).size(), 31u) << "the whole year stored";
    // The array is indexed by the day of the month, so element 1 is 1 May. It must hold what was
    // just written, and not be marked as changed, or the next save would write it again.
    EXPECT_EQ(gArregloDeDias[1].TipoDia, "F") << "the shown month read again";
    EXPECT_FALSE(gArregloDeDias[1].Modificado);
    EXPECT_EQ(Mostrada(), QDate(2025, 5, 20));
}

TEST_F(Festivos, UnaReglaLocalSeAnadeYEntraEnLaVistaPrevia) {
    CargarConDialogos();
    ElegirTipo(1);
    // The dialog opens on the year shown in the grid, so moving to 2025 here is what makes the
    // preview list 16/08/2025.
    IrA(2025, 8, 1);
    Abrir(F().BtnFestivos, [&](qv::TForm& f) {
        // The same callback serves both windows. Pressing the add button below opens the rule
        // dialog, which calls it again while the first call is still waiting; the form's name
        // tells them apart, and this branch returns before the code meant for the outer dialog.
        if (f.objectName() == "FrmReglaLocal") {
            auto& regla = static_cast<TFrmReglaLocal&>(f);
            Teclear(f, regla.EdtId, QStringLiteral("san-roque"));
            Teclear(f, regla.EdtNombre, QStringLiteral("San Roque"));
            Teclear(f, regla.EdtFecha, QStringLiteral("08-16"));
            Pulsar(regla.BitBtnAceptar);
            return;
        }
        TFrmFestivos& d = Dialogo(f);
        ElegirPais(d, QStringLiteral("Colombia"));
        Pulsar(d.ChkReglasLocales);
        Pulsar(d.BtnAnadirRegla);
        // The press above returns only when the rule dialog has closed, so the list can be read
        // straight away.
        ASSERT_EQ(d.GrdReglasLocales->RowCount(), 1);
        EXPECT_EQ(d.GrdReglasLocales->Cell(0, 0), "san-roque");
        const int fila = FilaDe(d, QStringLiteral("16/08/2025"));
        ASSERT_GE(fila, 0) << "the local rule joins the country's";
        EXPECT_EQ(d.GrdVistaPrevia->Cell(fila, 2), "San Roque");
        Pulsar(d.BitBtnAplicar);
    });
    // 16 August 2025 is a Saturday, whose default type is H, so F shows that the local rule was
    // applied.
    EXPECT_EQ(base.Days(1, "BI", 1, 2025, 8).at(QDate(2025, 8, 16)).dayType, "F");
}

// A day that does not exist is refused by the dialog itself, which stays open with what was
// typed, on the day's field, and names it in Spanish; the list shows the stored rule in words.
TEST_F(Festivos, UnDiaQueNoExisteDejaLaReglaAbiertaEnSuCampo) {
    CargarConDialogos();
    ElegirTipo(1);
    Abrir(F().BtnFestivos, [&](qv::TForm& f) {
        if (f.objectName() == "FrmReglaLocal") {
            auto& regla = static_cast<TFrmReglaLocal&>(f);
            Teclear(f, regla.EdtId, QStringLiteral("bisiesto"));
            Teclear(f, regla.EdtNombre, QStringLiteral("Día bisiesto"));
            // Each text fails differently: February has no day 30, there is no month 13, and "2-3"
            // lacks the two digits for month and day.
            for (const char* malo : {"02-30", "13-01", "2-3"}) {
                SCOPED_TRACE(malo);
                Teclear(f, regla.EdtFecha, QString::fromLatin1(malo));
                Pulsar(regla.BitBtnAceptar);
                EXPECT_EQ(regla.ModalResult(), qv::mrNone) << "the dialog stays open";
                EXPECT_EQ(regla.focusWidget(), regla.EdtFecha) << "on the field at fault";
                EXPECT_EQ(regla.EdtNombre->Text(), "Día bisiesto") << "what was typed stays";
                const std::vector<QString> mensajes =
                    dialogos.Textos(qv::TDialogRequest::Kind::Message);
                // The messages pile up from one round to the next, so the last one belongs to the
                // text just typed.
                ASSERT_FALSE(mensajes.empty());
                EXPECT_TRUE(mensajes.back().startsWith(
                    QStringLiteral("El día «%1» no existe").arg(QString::fromLatin1(malo))))
                    << mensajes.back().toStdString();
                // "fixed" is the key that holds the date in a rule's JSON; it must not reach the
                // person reading the message.
                EXPECT_FALSE(mensajes.back().contains("fixed"));
            }
            // 29 February is accepted although most years lack it, because the rule is written
            // without a year.
            Teclear(f, regla.EdtFecha, QStringLiteral("02-29"));
            Pulsar(regla.ChkTrasladoLunes);
            Pulsar(regla.BitBtnAceptar);
            EXPECT_EQ(regla.ModalResult(), qv::mrOk);
            return;
        }
        TFrmFestivos& d = Dialogo(f);
        // No country is chosen in this test: the list of local rules does not depend on one.
        Pulsar(d.BtnAnadirRegla);
        ASSERT_EQ(d.GrdReglasLocales->RowCount(), 1);
        EXPECT_EQ(d.GrdReglasLocales->Cell(0, 2), "29 de febrero; se traslada al lunes");
    });
    EXPECT_TRUE(Errores().empty()) << Errores().front().toStdString();
}

// The server lists countries and regions by code; the dialog lists them by name.
TEST_F(Festivos, PaisesYRegionesVanPorNombre) {
    CargarConDialogos();
    ElegirTipo(1);
    Abrir(F().BtnFestivos, [&](qv::TForm& f) {
        TFrmFestivos& d = Dialogo(f);
        QStringList paises;
        for (int i = 0; i < d.CmbPais->count(); ++i) {
            paises << d.CmbPais->itemText(i);
        }
        EXPECT_EQ(paises, (QStringList{"Argentina", "Chile", "Colombia", "Costa Rica", "Ecuador",
                                       "España", "Guatemala", "México", "Panamá", "Perú",
                                       "República Dominicana", "Uruguay", "Venezuela"}));
        ElegirPais(d, QStringLiteral("España"));
        QStringList regiones;
        for (int i = 0; i < d.CmbRegion->count(); ++i) {
            regiones << d.CmbRegion->itemText(i);
        }
        // The 20 entries are the one for the whole country, which stays first and out of the
        // ordering, and 19 regions.
        ASSERT_EQ(regiones.size(), 20);
        EXPECT_EQ(regiones.mid(0, 4),
                  (QStringList{"(todo el país)", "Andalucía", "Aragón", "Canarias"}));
        EXPECT_LT(regiones.indexOf("Galicia"), regiones.indexOf("Illes Balears"));
        // The order follows the full name as shown, so this region goes under R and not under M.
        EXPECT_EQ(regiones.back(), "Región de Murcia");
        Pulsar(d.BitBtnCancelar);
    });
}

// The function takes only the JSON of a rule, so no form or database is needed here.
TEST(ReglaLocalEnPalabras, CadaFormaDeReglaSeDiceEnEspanol) {
    // The cases cover the edges of the wording: an offset of 0 has no count, 1 is singular and -2
    // plural and "antes"; n = -1 means the last one; a day that does not exist is shown as
    // written; and the shift comes before the years of validity.
    const struct {
        const char* regla;
        const char* palabras;
    } casos[] = {
        {R"({"fixed": "05-15"})", "15 de mayo"},
        {R"({"fixed": "05-15", "shift": "next-monday"})", "15 de mayo; se traslada al lunes"},
        {R"({"fixed": "12-31", "working": true})", "31 de diciembre; laborable"},
        {R"({"fixed": "02-30"})", "día 02-30"},
        {R"({"easter": 0})", "domingo de Pascua"},
        {R"({"easter": -2})", "2 días antes del domingo de Pascua"},
        {R"({"easter": 1})", "1 día después del domingo de Pascua"},
        {R"({"nth": {"month": 11, "weekday": "mon", "n": 3}})", "tercer lunes de noviembre"},
        {R"({"nth": {"month": 5, "weekday": "sun", "n": -1}})", "último domingo de mayo"},
        {R"({"dates": ["2025-03-24", "2026-03-23"]})", "el 24/03/2025, 23/03/2026"},
        {R"({"fixed": "08-16", "shift": {"sun": 1}, "first": 2020, "last": 2030})",
         "16 de agosto; se traslada según el día de la semana; desde 2020; hasta 2030"},
    };
    for (const auto& c : casos) {
        // The expected words have accents, so they are read as UTF-8.
        EXPECT_EQ(DescribirReglaLocal(nlohmann::json::parse(c.regla)),
                  QString::fromUtf8(c.palabras))
            << c.regla;
    }
}

// The rules were checked from 2024: the preview of an earlier year says so where the counts
// stand, and a checked year shows the counts.
TEST_F(Festivos, UnAnioAnteriorALosComprobadosSeAvisa) {
    CargarConDialogos();
    ElegirTipo(1);
    struct Caso {
        int anio;
        const char* rotulo;
    } casos[] = {{2019, "las del año 2019 no se comprobaron"}, {2025, "días; puestos a mano"}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.anio);
        // The year is set by moving the grid before the dialog is opened, not in the dialog
        // itself.
        IrA(c.anio, 5, 20);
        Abrir(F().BtnFestivos, [&](qv::TForm& f) {
            TFrmFestivos& d = Dialogo(f);
            ElegirPais(d, QStringLiteral("Colombia"));
            EXPECT_GT(d.GrdVistaPrevia->RowCount(), 0) << "the year is still previewed";
            EXPECT_TRUE(d.LblResumen->Caption().contains(QString::fromUtf8(c.rotulo)))
                << d.LblResumen->Caption().toStdString();
            // heightForWidth gives the height the wrapped text needs at the label's present width;
            // a need above the real height would mean that its last lines are cut off.
            EXPECT_LE(d.LblResumen->heightForWidth(d.LblResumen->width()), d.LblResumen->height())
                << "the whole text is shown";
            Pulsar(d.BitBtnCancelar);
        });
    }
}

TEST_F(Festivos, UnaVistaPreviaViejaNoGuardaNada) {
    CargarConDialogos();
    ElegirTipo(1);
    IrA(2025, 5, 20);
    Abrir(F().BtnFestivos, [&](qv::TForm& f) {
        TFrmFestivos& d = Dialogo(f);
        ElegirPais(d, QStringLiteral("Colombia"));
        // Another program stores Christmas as a day off while the preview is shown.
        base.AddDay(1, "BI", 1, "2025-12-25", "H", "N");
        // The order matters: the preview was made before the day was stored, so what it shows for
        // Christmas is no longer what the database holds when this is pressed.
        Pulsar(d.BitBtnAplicar);
        EXPECT_EQ(d.ModalResult(), qv::mrNone) << "the dialog stays open";
        EXPECT_EQ(d.GrdVistaPrevia->Cell(FilaDe(d, QStringLiteral("25/12/2025")), 5), "manual")
            << "the preview shown again";
        Pulsar(d.BitBtnCancelar);
    });
    ASSERT_EQ(Errores().size(), 1u);
    EXPECT_TRUE(Errores().front().contains("no se guardó ningún día"))
        << Errores().front().toStdString();
    // 8 December was not the day in conflict, yet it must be missing too: one stale day stops the
    // whole write.
    EXPECT_EQ(base.Days(1, "BI", 1, 2025, 12).count(QDate(2025, 12, 8)), 0u);
}

} // namespace
