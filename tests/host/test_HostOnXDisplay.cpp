// quorva-host on a real X server (Xvfb, no window manager), driven as a user drives it: the
// pointer and the keys go through the X server, so focus, the popup menu and any dialog behave
// as on a desktop. A day is made a holiday from the grid's menu and the month is moved, which
// saves it; a day's tooltip comes up where the pointer rests; a calendar type is typed into its
// modal dialog. What was stored is then read from the database file.

#include "CalendarModule.h"
#include "TestDatabase.h"
#include "XDisplaySupport.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdlib>
#include <iostream>
#include <map>

namespace {

// Where the grid and the month's spin button sit in the host's window: the module's form fills
// the host's area from its top-left corner (the host has no menu or tool bar), and inside the
// form each control keeps the place the suite gave it.
constexpr QPoint kRejilla{10, 71}; // DrwCalPrincipal at (10, 30) in Panel1, which is at (0, 41)
constexpr QSize kCelda{82, 21};    // row 0 holds the names of the days
constexpr QPoint kMesSiguiente{325, 51}; // upper half of SpnBtnMonth, (315, 5) 20 × 22 in Panel1
constexpr QPoint kNuevo{262, 20};        // BtnNuevoTipca, (225, 8) 75 × 25 in PnlTipCa at the top

// The host's clock (the embedded server's, which decides the month shown) is set to a day of
// March 2024 so the grid and the day clicked are known whatever the date of the run.
constexpr const char* kReloj = "@2024-03-05 10:00:00";
const QDate kDia(2024, 3, 10); // a Sunday: "D" and not a working day until it is made "F"

bool BajoCi() {
    const char* lCi = std::getenv("CI");
    return lCi != nullptr && *lCi != '\0';
}

// The centre of a day's cell on the screen; the grid's weeks start on Sunday.
QPoint CentroDelDia(const QPoint& pVentana, const QDate& pDia) {
    const int lInDesfase = QDate(pDia.year(), pDia.month(), 1).dayOfWeek() % 7;
    const int lInIndice = lInDesfase + pDia.day() - 1;
    const int lInColumna = lInIndice % 7;
    const int lInFila = lInIndice / 7 + 1;
    return pVentana + kRejilla +
           QPoint(lInColumna * kCelda.width() + kCelda.width() / 2,
                  lInFila * kCelda.height() + kCelda.height() / 2);
}

// Whether a part of the screen holds the red of the holiday picture ("FESNOL"); the other
// pictures of the grid and its numbers have none.
bool TieneElRojoDeFestivo(const QImage& pPantalla, const QRect& pZona) {
    for (int y = pZona.top(); y <= pZona.bottom(); ++y) {
        for (int x = pZona.left(); x <= pZona.right(); ++x) {
            const QColor lColor = pPantalla.pixelColor(x, y);
            if (lColor.red() > 150 && lColor.green() < 80 && lColor.blue() < 80) {
                return true;
            }
        }
    }
    return false;
}

// Whether a day's cell is drawn as the grid's selected day: its background, left clear by the
// number on the left and the picture on the right, takes the selection's colour.
bool EsElDiaElegido(const QImage& pPantalla, const QPoint& pCentroDelDia) {
    return pPantalla.pixel(pCentroDelDia + QPoint(-6, -6)) == qRgb(0xCC, 0xE4, 0xF7);
}

// The vertical centres of the lines of text in a picture of a menu, top to bottom: a line is
// a run of pixel rows with dark pixels right of the check marks.
QList<int> LineasDeTexto(const QImage& pMenu) {
    QList<int> lLsCentros;
    int lInInicio = -1;
    for (int y = 0; y <= pMenu.height(); ++y) {
        int lInOscuros = 0;
        for (int x = pMenu.width() / 5; y < pMenu.height() && x < pMenu.width() - 4; ++x) {
            lInOscuros += qGray(pMenu.pixel(x, y)) < 128 ? 1 : 0;
        }
        if (lInOscuros >= 2 && lInInicio < 0) {
            lInInicio = y;
        } else if (lInOscuros < 2 && lInInicio >= 0) {
            lLsCentros << (lInInicio + y - 1) / 2;
            lInInicio = -1;
        }
    }
    return lLsCentros;
}

struct TDiaGuardado {
    std::string tipo;
    std::string laborable;
    std::string user;
    std::string estado;
};

// The stored days of calendar type 1 "BI" of company 1 in pDia's month, read from the file the
// host writes (read-only, waiting out the host's writes).
std::map<QDate, TDiaGuardado> DiasDelMes(const QString& pStBase, const QDate& pDia,
                                         QString& pStError) {
    std::map<QDate, TDiaGuardado> lMpDias;
    const QString lStConexion = u"dias-guardados"_qs;
    {
        QSqlDatabase lBd = QSqlDatabase::addDatabase(u"QSQLITE"_qs, lStConexion);
        lBd.setDatabaseName(pStBase);
        lBd.setConnectOptions(u"QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"_qs);
        if (!lBd.open()) {
            pStError = lBd.lastError().text();
        }
        QSqlQuery lConsulta(lBd);
        if (pStError.isEmpty() &&
            !lConsulta.exec(
                u"select fec_cale, tip_dias, ind_labo, act_usua, act_esta from "
                "gn_calen where cod_empr = 1 and cod_tipc = 1 and ini_tipc = 'BI'"_qs)) {
            pStError = lConsulta.lastError().text();
        }
        while (lConsulta.next()) {
            const QDate lFecha =
                QDate::fromString(lConsulta.value(0).toString().left(10), Qt::ISODate);
            if (lFecha.year() == pDia.year() && lFecha.month() == pDia.month()) {
                lMpDias[lFecha] = {lConsulta.value(1).toString().toStdString(),
                                   lConsulta.value(2).toString().toStdString(),
                                   lConsulta.value(3).toString().trimmed().toStdString(),
                                   lConsulta.value(4).toString().toStdString()};
            }
        }
    }
    QSqlDatabase::removeDatabase(lStConexion);
    return lMpDias;
}

// The name of calendar type pInCodigo "BI" of company 1, empty while there is none.
QString NombreDelTipo(const QString& pStBase, int pInCodigo, QString& pStError) {
    QString lStNombre;
    const QString lStConexion = u"tipo-guardado"_qs;
    {
        QSqlDatabase lBd = QSqlDatabase::addDatabase(u"QSQLITE"_qs, lStConexion);
        lBd.setDatabaseName(pStBase);
        lBd.setConnectOptions(u"QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"_qs);
        if (!lBd.open()) {
            pStError = lBd.lastError().text();
        }
        QSqlQuery lConsulta(lBd);
        if (pStError.isEmpty()) {
            lConsulta.prepare(u"select nom_tipc from gn_tipca where cod_empr = 1 and "
                              "cod_tipc = ? and ini_tipc = 'BI'"_qs);
            lConsulta.addBindValue(pInCodigo);
            if (!lConsulta.exec()) {
                pStError = lConsulta.lastError().text();
            } else if (lConsulta.next()) {
                lStNombre = lConsulta.value(0).toString();
            }
        }
    }
    QSqlDatabase::removeDatabase(lStConexion);
    return lStNombre;
}

class TCarpetaDeSalida {
public:
    // One folder per test, emptied of the pictures of an earlier run.
    void Preparar(const QString& pStTest) {
        m_dir.setPath(QStringLiteral(QV_HOST_X_OUTPUT_DIR) + u"/"_qs + pStTest);
        m_dir.mkpath(u"."_qs);
        for (const QString& lStViejo : m_dir.entryList({u"*.png"_qs}, QDir::Files)) {
            m_dir.remove(lStViejo);
        }
    }

    // Writes the picture for a reader and says where it is.
    void Guardar(const QImage& pImagen, const QString& pStNombre) const {
        const QString lStRuta = m_dir.filePath(pStNombre);
        if (pImagen.isNull() || !pImagen.save(lStRuta, "PNG")) {
            ADD_FAILURE() << "the screenshot " << lStRuta.toStdString() << " was not written";
            return;
        }
        std::cout << "screenshot: " << lStRuta.toStdString() << std::endl;
    }

private:
    QDir m_dir;
};

std::string SinPantalla(const QString& pStPorQue) {
    return (pStPorQue + u" (scripts/install-deps.sh installs xvfb, xdotool and x11-apps)"_qs)
        .toStdString();
}

// The demonstration database, a display of its own and the host on it with the calendar
// module loaded, its window found. Without Xvfb the test is skipped, unless under CI.
class HostOnXDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        const QStringList lSlFaltan = qvx::TPantallaX::ProgramasQueFaltan();
        if (!lSlFaltan.isEmpty()) {
            const std::string lStPorQue = SinPantalla(u"missing: "_qs + lSlFaltan.join(u", "_qs));
            if (BajoCi()) {
                FAIL() << lStPorQue << "; CI is set, so the run on a real display must happen";
            }
            GTEST_SKIP() << lStPorQue;
        }
        ASSERT_TRUE(QFileInfo::exists(QStringLiteral(QV_LIBFAKETIME)))
            << "libfaketime is missing (" << QV_LIBFAKETIME
            << "): scripts/install-deps.sh installs it";
        if (QCoreApplication::instance() == nullptr) {
            // QtSql loads its driver through the application's plug-in paths.
            static int sInArgc = 1;
            static char sNombre[] = "test_host_on_x_display";
            static char* sArgv[] = {sNombre, nullptr};
            m_app = std::make_unique<QCoreApplication>(sInArgc, sArgv);
        }
        ASSERT_TRUE(m_base.DemoReady()) << m_base.DemoOutput().toStdString();
        if (auto lStFallo = m_pantalla.Iniciar()) {
            if (BajoCi()) {
                FAIL() << SinPantalla(*lStFallo);
            }
            GTEST_SKIP() << SinPantalla(*lStFallo);
        }
        m_salida.Preparar(
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));

        QProcessEnvironment lEntorno = m_pantalla.Entorno();
        lEntorno.insert(u"QT_QPA_PLATFORM"_qs, u"xcb"_qs);
        lEntorno.insert(u"LD_PRELOAD"_qs, QStringLiteral(QV_LIBFAKETIME));
        lEntorno.insert(u"FAKETIME"_qs, QString::fromLatin1(kReloj));
        // Qt's timers and X's event times keep the machine's steady clock.
        lEntorno.insert(u"FAKETIME_DONT_FAKE_MONOTONIC"_qs, u"1"_qs);
        m_host.Proceso().setProcessEnvironment(lEntorno);
        m_host.EscribirEn(m_base.FilePath(u"quorva-host.log"_qs));
        m_host.Proceso().start(QStringLiteral(QV_HOST_PATH),
                               {"--module", qv::testing::CalendarModule(), "--protocol", "local",
                                "--server", m_base.QDsn(), "--user", "DEMO", "--password-file",
                                m_base.DemoPasswordFile(), "--company", "1", "--params",
                                "BI QGnCalen Calendarios"});
        ASSERT_TRUE(m_host.Proceso().waitForStarted(10000))
            << m_host.Proceso().errorString().toStdString();
        m_iniciado = true;

        // The window appears once the module is loaded and embedded; alone, since a module
        // that did not load would show a message box beside it.
        const bool lBoVentana = qvx::Esperar(
            [&] {
                const auto lLsVentanas = Ventanas();
                if (lLsVentanas.size() == 1) {
                    m_ventana = lLsVentanas.front();
                }
                return lLsVentanas.size() == 1 || !m_host.Vivo();
            },
            60000);
        ASSERT_TRUE(lBoVentana && m_host.Vivo()) << "no host window within 60 s";
        ASSERT_TRUE(Titulo(m_ventana).contains(u"Calendarios"_qs))
            << Titulo(m_ventana).toStdString();
    }

    // On a failure, the screen as it was and what the host said, while both are still there.
    void TearDown() override {
        if (!m_iniciado) {
            return;
        }
        if (HasFailure()) {
            m_salida.Guardar(m_pantalla.Captura(Ventanas()), u"fallo.png"_qs);
            std::cout << "quorva-host said:\n" << m_host.Salida().toStdString() << std::endl;
        }
        EXPECT_FALSE(m_host.Salida().contains(m_base.DemoPassword()));
    }

    QList<qvx::TGeometria> Ventanas() const {
        return m_pantalla.VentanasVisibles(u"quorva-host"_qs);
    }

    QString Titulo(const qvx::TGeometria& pVentana) const {
        return m_pantalla.Xdotool({u"getwindowname"_qs, QString::number(pVentana.id)})
            .value_or(QString())
            .trimmed();
    }

    // Waits for a second window of the host (a menu, a dialog) and gives it.
    std::optional<qvx::TGeometria> OtraVentana() const {
        std::optional<qvx::TGeometria> lRcOtra;
        qvx::Esperar(
            [&] {
                for (const auto& lRcVentana : Ventanas()) {
                    if (lRcVentana.id != m_ventana.id) {
                        lRcOtra = lRcVentana;
                        return true;
                    }
                }
                return false;
            },
            10000);
        return lRcOtra;
    }

    bool SoloLaVentana() const {
        return qvx::Esperar([&] { return Ventanas().size() == 1; }, 10000);
    }

    bool TieneElFoco(const qvx::TGeometria& pVentana) const {
        return qvx::Esperar(
            [&] {
                const auto lStFoco = m_pantalla.Xdotool({u"getwindowfocus"_qs});
                return lStFoco && lStFoco->trimmed().toULongLong() == pVentana.id;
            },
            10000);
    }

    QPoint EnLaVentana(const QPoint& pPunto) const { return m_ventana.rect.topLeft() + pPunto; }

    std::unique_ptr<QCoreApplication> m_app;
    qv::testing::TestDatabase m_base{qv::testing::Engine::Sqlite, qv::testing::Seed::Demo};
    qvx::TPantallaX m_pantalla;
    TCarpetaDeSalida m_salida;
    qvx::TProcesoHijo m_host;
    qvx::TGeometria m_ventana;
    bool m_iniciado = false;
};

} // namespace

TEST_F(HostOnXDisplay, HolidayChosenFromTheDayMenuIsStoredWhenTheMonthMoves) {
    const QPoint lCentro = CentroDelDia(m_ventana.rect.topLeft(), kDia);
    const QRect lCelda(lCentro - QPoint(kCelda.width() / 2, kCelda.height() / 2), kCelda);
    ASSERT_FALSE(TieneElRojoDeFestivo(m_pantalla.Captura(), lCelda)) << "a holiday already";

    // A right-click on the day picks it and opens the day menu, a window of its own.
    ASSERT_TRUE(m_pantalla.Clic(lCentro, 3));
    const auto lMenuAbierto = OtraVentana();
    ASSERT_TRUE(lMenuAbierto) << "the day menu did not open";
    const qvx::TGeometria lMenu = *lMenuAbierto;
    // A menu is painted after it is mapped; its lines are "Hábil", "Dominical", "Festivo" and,
    // past the separator, "Laborable".
    QList<int> lLsLineas;
    ASSERT_TRUE(qvx::Esperar(
        [&] {
            lLsLineas = LineasDeTexto(m_pantalla.CapturaDeVentana(lMenu.id));
            return lLsLineas.size() == 4;
        },
        10000))
        << "the day menu shows " << lLsLineas.size() << " lines of text instead of 4";
    m_salida.Guardar(m_pantalla.Captura({lMenu}).copy(m_ventana.rect), u"1-menu-del-dia.png"_qs);

    ASSERT_TRUE(
        m_pantalla.Clic(lMenu.rect.topLeft() + QPoint(lMenu.rect.width() / 2, lLsLineas[2]), 1));
    ASSERT_TRUE(SoloLaVentana()) << "the day menu stayed open after the click on \"Festivo\"";
    QImage lTrasElMenu;
    EXPECT_TRUE(qvx::Esperar(
        [&] {
            lTrasElMenu = m_pantalla.Captura();
            return TieneElRojoDeFestivo(lTrasElMenu, lCelda);
        },
        10000))
        << "the day is not drawn with the holiday picture";
    m_salida.Guardar(lTrasElMenu.copy(m_ventana.rect), u"2-festivo.png"_qs);

    // The keyboard reaches the grid once the menu is gone: the arrow moves to the next day.
    const QPoint lCentroDelSiguiente = CentroDelDia(m_ventana.rect.topLeft(), kDia.addDays(1));
    EXPECT_TRUE(EsElDiaElegido(lTrasElMenu, lCentro));
    ASSERT_TRUE(m_pantalla.Xdotool({u"key"_qs, u"Right"_qs}));
    EXPECT_TRUE(qvx::Esperar(
        [&] {
            const QImage lImagen = m_pantalla.Captura();
            return EsElDiaElegido(lImagen, lCentroDelSiguiente) &&
                   !EsElDiaElegido(lImagen, lCentro);
        },
        10000))
        << "the Right key did not move the grid to the next day";

    // The next month: the change saves the month being left.
    ASSERT_TRUE(m_pantalla.Clic(EnLaVentana(kMesSiguiente), 1));
    std::map<QDate, TDiaGuardado> lMpDias;
    QString lStError;
    const bool lBoGuardado = qvx::Esperar(
        [&] {
            lStError.clear();
            lMpDias = DiasDelMes(m_base.QDsn(), kDia, lStError);
            return !lStError.isEmpty() || int(lMpDias.size()) == kDia.daysInMonth();
        },
        20000);
    ASSERT_TRUE(lStError.isEmpty()) << lStError.toStdString();
    ASSERT_TRUE(lBoGuardado) << "March 2024 was not saved within 20 s: " << lMpDias.size()
                             << " of its days are stored";
    m_salida.Guardar(m_pantalla.Captura().copy(m_ventana.rect), u"3-mes-siguiente.png"_qs);

    // Nothing asked the user anything, and the host is still working.
    EXPECT_EQ(Ventanas().size(), 1) << "a dialog or menu is open after the month moved";
    EXPECT_TRUE(m_host.Vivo()) << m_host.Salida().toStdString();

    const TDiaGuardado& lRcDia = lMpDias[kDia];
    EXPECT_EQ(lRcDia.tipo, "F");
    EXPECT_EQ(lRcDia.laborable, "N");
    EXPECT_EQ(lRcDia.user, "DEMO");
    EXPECT_EQ(lRcDia.estado, "A");
    // Only the day clicked changed: the other Sundays keep their kind, no other day is a holiday.
    for (const auto& [lFecha, lRcOtro] : lMpDias) {
        if (lFecha == kDia) {
            continue;
        }
        EXPECT_NE(lRcOtro.tipo, "F") << lFecha.toString(Qt::ISODate).toStdString();
        if (lFecha.dayOfWeek() == Qt::Sunday) {
            EXPECT_EQ(lRcOtro.tipo, "D") << lFecha.toString(Qt::ISODate).toStdString();
        }
    }
}

// The pointer resting on a day brings up its tooltip, a window of its own, with the one line
// that says where the day came from. Qt shows tooltips in the active window, so the day is
// clicked first, as a user's first click on the window makes it active.
TEST_F(HostOnXDisplay, TheTooltipOfADaySaysWhereItCameFromInOneLine) {
    const QPoint lCentro = CentroDelDia(m_ventana.rect.topLeft(), kDia);
    ASSERT_TRUE(m_pantalla.Clic(lCentro, 1));
    ASSERT_TRUE(TieneElFoco(m_ventana)) << "the window did not become active";
    // Qt counts a rest from the last move it saw over the widget.
    ASSERT_TRUE(m_pantalla.Xdotool({u"mousemove"_qs, u"--sync"_qs, QString::number(lCentro.x() + 2),
                                    QString::number(lCentro.y() + 1)}));
    const auto lAyudaAbierta = OtraVentana();
    ASSERT_TRUE(lAyudaAbierta) << "no tooltip came up over the day";
    const qvx::TGeometria lAyuda = *lAyudaAbierta;
    EXPECT_TRUE(lAyuda.rect.intersects(QRect(lCentro - QPoint(200, 100), QSize(400, 200))))
        << "the tooltip is far from the day";
    QList<int> lLsLineas;
    EXPECT_TRUE(qvx::Esperar(
        [&] {
            // Inside its frame, whose dark edges would read as lines.
            const QImage lImagen = m_pantalla.CapturaDeVentana(lAyuda.id);
            lLsLineas = LineasDeTexto(lImagen.copy(lImagen.rect().adjusted(2, 2, -2, -2)));
            return lLsLineas.size() == 1;
        },
        10000))
        << "the tooltip shows " << lLsLineas.size() << " lines of text instead of 1";
    m_salida.Guardar(m_pantalla.Captura({lAyuda}).copy(m_ventana.rect.united(lAyuda.rect)),
                     u"ayuda-del-dia.png"_qs);
    EXPECT_TRUE(m_host.Vivo()) << m_host.Salida().toStdString();
}

// "Nuevo..." opens its dialog as a modal window of its own, which takes the keyboard: the name
// typed in lower case is written in capitals (the suite's forms do that), Enter moves on to
// "Aceptar" as in every form of the suite, and the space bar presses it, storing the type.
TEST_F(HostOnXDisplay, NewCalendarTypeTypedInItsModalDialogIsStored) {
    ASSERT_TRUE(m_pantalla.Clic(EnLaVentana(kNuevo), 1));
    const auto lDialogoAbierto = OtraVentana();
    ASSERT_TRUE(lDialogoAbierto) << "the dialog of \"Nuevo...\" did not open";
    const qvx::TGeometria lDialogo = *lDialogoAbierto;
    EXPECT_EQ(Titulo(lDialogo), u"Añadir nuevo Tipo de Calendario"_qs);
    // Keys go where the X server's input focus is; the dialog is typed into once it has it.
    ASSERT_TRUE(TieneElFoco(lDialogo)) << "the dialog did not take the keyboard";

    ASSERT_TRUE(m_pantalla.Xdotool({u"type"_qs, u"--delay"_qs, u"20"_qs, u"ferias de marzo"_qs}));
    ASSERT_TRUE(m_pantalla.Xdotool({u"key"_qs, u"Return"_qs}));
    m_salida.Guardar(m_pantalla.Captura(), u"1-dialogo-nuevo.png"_qs);
    ASSERT_TRUE(m_pantalla.Xdotool({u"key"_qs, u"space"_qs}));
    ASSERT_TRUE(SoloLaVentana()) << "the dialog of \"Nuevo...\" stayed open";

    QString lStError;
    QString lStNombre;
    ASSERT_TRUE(qvx::Esperar(
        [&] {
            lStNombre = NombreDelTipo(m_base.QDsn(), 3, lStError);
            return !lStError.isEmpty() || !lStNombre.isEmpty();
        },
        20000))
        << "calendar type 3 was not stored within 20 s";
    ASSERT_TRUE(lStError.isEmpty()) << lStError.toStdString();
    EXPECT_EQ(lStNombre.toStdString(), "FERIAS DE MARZO");
    m_salida.Guardar(m_pantalla.Captura().copy(m_ventana.rect), u"2-tipo-nuevo.png"_qs);
    EXPECT_EQ(NombreDelTipo(m_base.QDsn(), 1, lStError).toStdString(), "CALENDARIO GENERAL");
}
