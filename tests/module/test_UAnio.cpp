// The year window as a user drives it from the main form: "Año..." saves the pending days,
// shows the year of the type with its counts, moves between years, goes back to a chosen day,
// and writes the year to a PDF whose text can be read.
#include "test_UGnCalenFixture.h"

#include "module/UAnio.h"
#include "suite/CGnCalenAnio/UAnioPagina.h"
#include "suite/OQuorvaCliente/SHolidays.h"
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPrintDialog>
#include <QProcess>
#include <QTimer>

namespace {

using qv::calendar::DayKind;
using qv::calendar::KindCounts;

using Anio = TFormaDePrueba;

// Runs pAccion on the first top-level dialog of type T that shows up while a modal loop runs.
template <class T> void AlAparecer(const QString& pStNombre, std::function<void(T&)> pAccion) {
    // The timer has no parent because it must outlive this call: the function returns at once, and
    // the timer then ticks every 20 ms inside the modal loop that a later click starts. Call it
    // before that click, since the click does not return until the dialog is closed.
    auto* reloj = new QTimer;
    reloj->setInterval(20);
    QObject::connect(reloj, &QTimer::timeout, [reloj, pStNombre, pAccion] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialogo = qobject_cast<T*>(w);
            // Type, visibility and object name must all match. A dialog that exists but is still
            // hidden is passed over, and the next tick looks again.
            if (dialogo && dialogo->isVisible() && dialogo->objectName() == pStNombre) {
                // Stopped before pAccion runs, because an action that processes events would
                // otherwise let another tick run it a second time. The timer is released with
                // deleteLater since this code is running from its own signal.
                reloj->stop();
                reloj->deleteLater();
                pAccion(*dialogo);
                return;
            }
        }
    });
    reloj->start();
}

// Throws instead of using ASSERT: a fatal googletest assertion returns without a value, so it
// cannot be used in a function that returns a reference.
TFrmAnio& VentanaDelAnio(qv::TForm& pForma) {
    auto* anio = dynamic_cast<TFrmAnio*>(&pForma);
    if (anio == nullptr) {
        throw std::runtime_error("the modal form is not the year window");
    }
    return *anio;
}

// A type with a holiday Monday, a working Sunday and a day of a kind the editor never writes,
// all in January 2024 (which starts on a Monday).
void SembrarEnero(const qv::testing::TestDatabase& pBase, const QString& pStIni, int pInTipo) {
    // With these rows January counts 26 ordinary days (31 less 4 Sundays, the holiday and the "X",
    // plus Sunday the 7th stored as "H"), 3 Sundays, 1 holiday and 1 other.
    pBase.AddDay(1, pStIni, pInTipo, "2024-01-01", "F", "N");
    pBase.AddDay(1, pStIni, pInTipo, "2024-01-07", "H", "S");
    pBase.AddDay(1, pStIni, pInTipo, "2024-01-10", "X", "S");
}

TEST_F(Anio, ElBotonEstaEnLaTiraYSeHabilitaConUnTipoTambienParaElAuditor) {
    Cargar();
    EXPECT_EQ(F().BtnAnio->Caption(), QStringLiteral("Año..."));
    EXPECT_EQ(F().BtnAnio->geometry(), QRect(555, 8, 75, 25));
    EXPECT_EQ(F().BtnAnio->parentWidget(), F().PnlTipCa);
    EXPECT_FALSE(F().BtnAnio->isEnabled()) << "the company has no type yet";
    // The type is stored only after the form was loaded without it, so the loads that follow are
    // the ones that can offer it to ElegirTipo.
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    for (const char* usuario :
         {qv::testing::TestDatabase::kClientUser, qv::testing::TestDatabase::kClientAuditor}) {
        SCOPED_TRACE(usuario);
        Cargar(QStringLiteral("BI"), usuario);
        ElegirTipo(1);
        EXPECT_TRUE(F().BtnAnio->isEnabled());
    }
    // Loaded again for the default user because the loop ended with the auditor, for whom the
    // delete button is off.
    Cargar();
    ElegirTipo(1);
    QTest::mouseClick(F().BtnBorrar, Qt::LeftButton);
    EXPECT_FALSE(F().BtnAnio->isEnabled()) << "the delete dialog leaves no type shown";
}

TEST_F(Anio, AbreConLosDiasPendientesGuardadosYCuentaElAnio) {
    // Under "BI" weekdays work by default: 2024 has 262 of them, less Monday 1 January, plus the
    // working Sunday 7 January, which is 262 again. Under "BP" no day works by default, so just
    // the two January days stored with "S" count, and the 12 March holiday keeps "N".
    struct Caso {
        const char* iniciales;
        KindCounts enero;
        KindCounts marzo;
        int laborablesDelAnio;
    } casos[] = {
        // March 2024: 5 Sundays, 26 other days, 21 weekdays; the 12th becomes a holiday that
        // keeps its working flag.
        // The first save of a month stores every day of it, the defaults included.
        {"BI", {26, 3, 1, 1, 23, 3, 31}, {25, 5, 1, 0, 21, 31, 31}, 262},
        {"BP", {26, 3, 1, 1, 2, 3, 31}, {25, 5, 1, 0, 0, 31, 31}, 2},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.iniciales);
        // Each round starts from empty tables. Otherwise the type and days of the round before,
        // with the March that its window saved, would still be stored.
        base.Exec("delete from gn_calen");
        base.Exec("delete from gn_tipca");
        base.AddCalendarType(1, 1, c.iniciales, "GENERAL");
        SembrarEnero(base, c.iniciales, 1);
        Cargar(QString::fromLatin1(c.iniciales));
        ElegirTipo(1);
        IrA(2024, 3, 12);
        // Item 2 marks the day as "F". The assertion after it is a precondition: with nothing
        // pending, the check that the day is saved before the year is read would prove nothing.
        F().RdGrpTipoDia->SetItemIndex(2);
        ASSERT_TRUE(gArregloDeDias[12].Modificado);

        bool visto = false;
        // Runs while the window is open, inside the click on BtnAnio below. The checks in it would
        // be skipped without a word if no window opened, which is why visto is tested after the
        // click.
        dialogos.alMostrarForma = [&](qv::TForm& pForma) {
            visto = true;
            TFrmAnio& anio = VentanaDelAnio(pForma);
            EXPECT_TRUE(anio.isVisible());
            EXPECT_EQ(base.Days(1, c.iniciales, 1, 2024, 3).at(QDate(2024, 3, 12)).dayType, "F")
                << "the pending day is saved before the window reads the year";
            const auto& clasificado = anio.Pagina().Anio;
            EXPECT_EQ(clasificado.year, 2024);
            // perMonth counts months from 0, so 0 is January and 2 is March, while Day takes the
            // month from 1.
            EXPECT_EQ(clasificado.perMonth[0], c.enero);
            EXPECT_EQ(clasificado.perMonth[2], c.marzo);
            EXPECT_EQ(clasificado.total.laborables, c.laborablesDelAnio);
            EXPECT_EQ(clasificado.total.otros, 1);
            // A letter outside the known kinds is classified as Other, yet the letter itself is
            // kept.
            EXPECT_EQ(clasificado.Day(1, 10).kind, DayKind::Other);
            EXPECT_EQ(clasificado.Day(1, 10).cls.tipoDia, 'X');
            EXPECT_TRUE(clasificado.Day(1, 10).stored);
            // 14 January is a Sunday with no row in the table: the year still has an entry for it,
            // filled from the defaults and marked as not stored.
            EXPECT_FALSE(clasificado.Day(1, 14).stored);
            EXPECT_EQ(anio.PntAnio->Seleccion(), QDate(2024, 3, 12));
            EXPECT_EQ(anio.Pagina().NombreTipo, QStringLiteral("GENERAL"));
            EXPECT_EQ(anio.LecturasDeAnio(), 1);
        };
        QTest::mouseClick(F().BtnAnio, Qt::LeftButton);
        EXPECT_TRUE(visto);
        EXPECT_EQ(Mostrada(), QDate(2024, 3, 12)) << "closed without a choice: the month stays";
        // The hook holds references to locals of this round, so it is cleared before they go out
        // of scope.
        dialogos.alMostrarForma = nullptr;
    }
}

TEST_F(Anio, UnDiaElegidoSeMuestraEnLaFormaPrincipalPorElCaminoDeLosControlesDelMes) {
    struct Caso {
        const char* nombre;
        std::function<void(TFrmAnio&)> elegir;
        QDate esperado;
    } casos[] = {
        {"double click on 15 Jul",
         [](TFrmAnio& a) {
             QTest::mouseDClick(a.PntAnio, Qt::LeftButton, {},
                                a.PntAnio->CentroDelDia(QDate(2024, 7, 15)));
         },
         {2024, 7, 15}},
        {"a week down, a day right, Enter",
         [](TFrmAnio& a) {
             // From 12 March, Down adds seven days (19 March) and Right adds one (20 March).
             // Return then chooses the selected day.
             QTest::keyClick(a.PntAnio, Qt::Key_Down);
             QTest::keyClick(a.PntAnio, Qt::Key_Right);
             QTest::keyClick(a.PntAnio, Qt::Key_Return);
         },
         {2024, 3, 20}},
        {"the next year by the spin, then Enter",
         [](TFrmAnio& a) {
             // Changing the year keeps the day and month of the selection, so Enter gives 12 March
             // 2025. The count of 2 is the read on opening plus one for the new year.
             a.SpnEdtAnio->SetValue(2025);
             EXPECT_EQ(a.Pagina().Anio.year, 2025);
             EXPECT_EQ(a.LecturasDeAnio(), 2);
             QTest::keyClick(a.PntAnio, Qt::Key_Enter);
         },
         {2025, 3, 12}},
    };
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    // 15 July 2024 is a Monday, an ordinary day by default, so finding "F" on it later shows that
    // the stored row was read.
    base.AddDay(1, "BI", 1, "2024-07-15", "F", "N");
    Cargar();
    ElegirTipo(1);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        IrA(2024, 3, 12);
        // Each round leaves 12 March with the other working flag, pending.
        const QString laborable = gArregloDeDias[12].Laborable == "S" ? "N" : "S";
        // The flag is turned over from its present value because the round before has saved its
        // own. A fixed value would change nothing in the second round, and the assertion on
        // Modificado would stop the test.
        F().ChkBxLaborable->SetChecked(laborable == "S");
        ASSERT_TRUE(gArregloDeDias[12].Modificado);
        dialogos.alMostrarForma = [&](qv::TForm& f) { c.elegir(VentanaDelAnio(f)); };
        QTest::mouseClick(F().BtnAnio, Qt::LeftButton);
        // The message after << is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(dialogos.Textos(qv::TDialogRequest::Kind::Error).empty())
            << dialogos.Textos(qv::TDialogRequest::Kind::Error).front().toStdString();
        EXPECT_EQ(Mostrada(), c.esperado);
        EXPECT_EQ(F().CmbBxMonth->ItemIndex(), c.esperado.month() - 1);
        EXPECT_EQ(F().SpnEdtYear->Value(), c.esperado.year());
        // The month of the chosen day was read, with its stored days.
        EXPECT_EQ(gArregloDeDias[1].Fecha.ToQDate(),
                  QDate(c.esperado.year(), c.esperado.month(), 1));
        EXPECT_EQ(gRcCabeza.TipoCalendario, 1);
        EXPECT_EQ(gArregloDeDias[c.esperado.day()].TipoDia,
                  c.esperado == QDate(2024, 7, 15) ? QStringLiteral("F") : QStringLiteral("H"));
        // Read from the database, since the form has moved to the chosen month by now: the pending
        // change to 12 March must have been stored on the way.
        EXPECT_EQ(base.Days(1, "BI", 1, 2024, 3).at(QDate(2024, 3, 12)).working, laborable);
    }
    dialogos.alMostrarForma = nullptr;
}

// Needs the poppler tools pdftotext and pdfinfo on the path. The "-" argument sends the text to
// standard output. When the text cannot be read the result is empty and pStInfo is left as it was.
QString TextoDelPdf(const QString& pStRuta, QString* pStInfo) {
    QProcess texto;
    texto.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pStRuta, "-"});
    // waitForFinished is also false when the program could not be started, so a missing tool is
    // reported here as well as a timeout of 30 seconds.
    if (!texto.waitForFinished(30000) || texto.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext (poppler-utils) failed: "
                      << texto.readAllStandardError().toStdString();
        return {};
    }
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pStRuta});
    info.waitForFinished(30000);
    *pStInfo = QString::fromUtf8(info.readAllStandardOutput());
    return QString::fromUtf8(texto.readAllStandardOutput());
}

// "Calendario" is put in front only when the name does not already begin with it, in capitals or
// not; "CALENDARIOS" counts as beginning with it. Blanks at the end are dropped before the
// initials and code are added.
TEST(PaginaDelAnio, ElCalendarioSeNombraUnaVez) {
    const struct {
        const char* nombre;
        const char* titulo;
    } casos[] = {
        {"PLANTA NORTE", "Calendario PLANTA NORTE (BI 3)"},
        {"CALENDARIO GENERAL", "CALENDARIO GENERAL (BI 3)"},
        {"Calendario de obra  ", "Calendario de obra (BI 3)"},
        {"CALENDARIOS", "CALENDARIOS (BI 3)"},
    };
    for (const auto& c : casos) {
        TRcPaginaAnio pagina;
        pagina.NombreTipo = QString::fromUtf8(c.nombre);
        pagina.IniTipc = QStringLiteral("BI");
        pagina.CodigoTipo = 3;
        pagina.Anio.year = 2024;
        EXPECT_EQ(TPaginaAnio::NombreDelCalendario(pagina), QString::fromUtf8(c.titulo))
            << c.nombre;
        EXPECT_EQ(TPaginaAnio::Titulo(pagina), QString::fromUtf8(c.titulo) + " - 2024");
    }
}

// Holidays generated from the rules carry their names to the year page; one set by hand is
// listed as "Festivo".
TEST_F(Anio, LaPaginaListaLosFestivosConSusNombres) {
    // Set before the holiday service is created, so that the rules come from the test data. The
    // variable stays set for the rest of the process.
    qputenv("QUORVA_HOLIDAYS_DIR", QV_TEST_SOURCE_DIR "/data/holidays");
    base.AddCalendarType(1, 1, "BI", "CALENDARIO GENERAL");
    Cargar();
    ElegirTipo(1);
    IrA(2025, 3, 12);
    const SCalendarKey clave{1, QStringLiteral("BI"), 1};
    SHolidays festivos(*F().DCOMCnction);
    const SHolidaySettings colombia{QStringLiteral("CO"), QString(), false};
    // Preview proposes the holidays and Apply writes the ones accepted by default. 13 March is
    // added afterwards straight into the table, so no rule gives it a name.
    const nlohmann::json vista = festivos.Preview(clave, 2025, 1, colombia);
    festivos.Apply(clave, 2025, 1, SHolidays::DefaultAccepted(vista), false, colombia);
    base.AddDay(1, "BI", 1, "2025-03-13", "F", "N");

    bool visto = false;
    dialogos.alMostrarForma = [&](qv::TForm& f) {
        visto = true;
        const TRcPaginaAnio& pagina = VentanaDelAnio(f).Pagina();
        const QStringList lista = TPaginaAnio::Festivos(pagina);
        // Colombia has 18 holidays a year, and in 2025 two of them fall on 30 June. That leaves 17
        // dates, and 13 March makes 18 lines. A failed ASSERT leaves only this lambda, before
        // front() could touch an empty list.
        ASSERT_GE(lista.size(), 18);
        EXPECT_EQ(lista.front(), "01/01 Año Nuevo");
        EXPECT_TRUE(lista.contains("13/03 Festivo")) << lista.join(", ").toStdString();
        EXPECT_TRUE(lista.contains("25/12 Navidad")) << lista.join(", ").toStdString();
        // One line for each holiday date, not for each name: the two names of 30 June share a
        // line.
        EXPECT_EQ(lista.size(), pagina.Anio.total.festivos);
        EXPECT_EQ(TPaginaAnio::Titulo(pagina), "CALENDARIO GENERAL (BI 1) - 2025");
        // Rendered so anyone can look at the list under the months.
        const QString carpeta = QDir::temp().filePath("qv-vistas");
        QDir().mkpath(carpeta);
        EXPECT_TRUE(f.grab().toImage().save(QDir(carpeta).filePath("FrmAnioFestivos.png")));
        // The two names of 30 June are longer than a column: written smaller, both are whole.
        const QString pdf = QDir(carpeta).filePath("FrmAnioFestivos.pdf");
        TPaginaAnio::EscribirPdf(pdf, pagina);
        QString info;
        const QString texto = TextoDelPdf(pdf, &info);
        EXPECT_TRUE(texto.contains("30/06 Sagrado Corazón; San Pedro y San Pablo"))
            << texto.toStdString();
        EXPECT_FALSE(texto.contains(QChar(0x2026))) << "no name cut short" << texto.toStdString();
    };
    QTest::mouseClick(F().BtnAnio, Qt::LeftButton);
    dialogos.alMostrarForma = nullptr;
    EXPECT_TRUE(visto);
    EXPECT_TRUE(dialogos.Textos(qv::TDialogRequest::Kind::Error).empty())
        << dialogos.Textos(qv::TDialogRequest::Kind::Error).front().toStdString();
}

TEST_F(Anio, ElPdfEsUnaPaginaApaisadaConTextoYLaVentanaSeDibujaEnUnPng) {
    base.AddCalendarType(1, 3, "BI", "PLANTA NORTE");
    SembrarEnero(base, "BI", 3);
    base.AddDay(1, "BI", 3, "2024-05-01", "F", "N");
    base.AddDay(1, "BI", 3, "2024-12-25", "F", "N");
    Cargar();
    ElegirTipo(3);
    IrA(2024, 5, 1);
    const QString carpeta = QDir::temp().filePath("qv-vistas");
    QDir().mkpath(carpeta);
    const QString pdf = QDir(carpeta).filePath("FrmAnio.pdf");
    // The folder is kept between runs, so a PDF left by an earlier run would satisfy the check
    // that the file exists.
    QFile::remove(pdf);
    bool impresionAbierta = false;
    dialogos.alMostrarForma = [&](qv::TForm& f) {
        TFrmAnio& anio = VentanaDelAnio(f);
        const QImage imagen = anio.grab().toImage();
        EXPECT_TRUE(imagen.save(QDir(carpeta).filePath("FrmAnio.png")));
        EXPECT_EQ(imagen.size(), QSize(980, 740));
        // Set up before the click, which blocks until the print dialog closes. Rejecting the
        // dialog ends that wait without printing.
        AlAparecer<QPrintDialog>("DlgImprimirAnio", [&](QPrintDialog& d) {
            impresionAbierta = true;
            d.reject();
        });
        QTest::mouseClick(anio.BtnImprimir, Qt::LeftButton);

        AlAparecer<QFileDialog>("DlgPdfAnio", [&](QFileDialog& d) {
            // Typed into the name box, as a person does.
            auto* nombre = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(nombre, nullptr);
            nombre->setText(pdf);
            // accept is protected in QFileDialog, so it is invoked by name. Queued, it runs from
            // the dialog's event loop once this callback has returned.
            QMetaObject::invokeMethod(&d, "accept", Qt::QueuedConnection);
        });
        QTest::mouseClick(anio.BtnPdf, Qt::LeftButton);
    };
    QTest::mouseClick(F().BtnAnio, Qt::LeftButton);
    dialogos.alMostrarForma = nullptr;
    EXPECT_TRUE(impresionAbierta) << "Imprimir... opens the print dialog";
    EXPECT_TRUE(dialogos.Textos(qv::TDialogRequest::Kind::Error).empty());
    ASSERT_TRUE(QFile::exists(pdf));

    QString info;
    const QString texto = TextoDelPdf(pdf, &info);
    // The counts add up to the year: 311 + 51 + 3 + 1 = 366. Working days are 262 weekdays less
    // three holidays plus Sunday 7 January, 260. Stored days are 3 in January, 31 in May and 1 in
    // December, 35.
    for (const char* esperado :
         {"Calendario PLANTA NORTE (BI 3)", "Empresa: 1 Empresa Uno", "2024", "Enero", "Junio",
          "Septiembre", "Diciembre", "Total del año 2024",
          // 366 days: 52 Sundays, two of them changed in January; three holidays, one "X";
          // May was saved whole when the window opened.
          "Hábiles 311 · Dominicales 51", "Festivos 3 · Laborables 260 · Otros 1",
          "Días guardados 35 de 366", "Día Festivo", "Impreso por PRUEBA el ",
          // The holidays are listed under the months; set by hand, they have no name.
          "Festivos del año:", "01/01 Festivo", "01/05 Festivo", "25/12 Festivo"}) {
        EXPECT_TRUE(texto.contains(QString::fromUtf8(esperado))) << esperado << "\n"
                                                                 << texto.toStdString();
    }
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.toStdString();
    // A4 on its side: 297 mm is 841.9 points and 210 mm is 595.3. The pattern takes 841 or 842,
    // with or without decimals.
    EXPECT_TRUE(
        info.contains(QRegularExpression("Page size:\\s+84[12](\\.\\d+)? x 595(\\.\\d+)? pts")))
        << info.toStdString();
}

} // namespace
