// quorva-host on a real X server (Xvfb, no window manager), driven as a user drives it: the
// pointer and the keys go through the X server, so focus, the popup menu and any dialog behave
// as on a desktop. A day is made a holiday from the grid's menu and the month is moved, which
// saves it; the stored row is then read from the database file.

#include "HostTestSupport.h"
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
    std::string usuario;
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

class TCarpetaDeSalida {
public:
    TCarpetaDeSalida() : m_dir(QStringLiteral(QV_HOST_X_OUTPUT_DIR)) {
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

// On a failure, the screen as it was and what the host said, while both are still there.
class TTestigoDelFallo {
public:
    TTestigoDelFallo(const qvx::TPantallaX& pPantalla, qvx::TProcesoHijo& pHost,
                     const TCarpetaDeSalida& pSalida)
        : m_pantalla(pPantalla), m_host(pHost), m_salida(pSalida) {}
    ~TTestigoDelFallo() {
        if (!::testing::Test::HasFailure()) {
            return;
        }
        m_salida.Guardar(m_pantalla.Captura(m_pantalla.VentanasVisibles(u"quorva-host"_qs)),
                         u"fallo.png"_qs);
        std::cout << "quorva-host said:\n" << m_host.Salida().toStdString() << std::endl;
    }

private:
    const qvx::TPantallaX& m_pantalla;
    qvx::TProcesoHijo& m_host;
    const TCarpetaDeSalida& m_salida;
};

} // namespace

TEST(HostOnXDisplay, HolidayChosenFromTheDayMenuIsStoredWhenTheMonthMoves) {
    const auto lFnSinPantalla = [](const QString& pStPorQue) {
        return (pStPorQue + u" (scripts/install-deps.sh installs xvfb, xdotool and x11-apps)"_qs)
            .toStdString();
    };
    const QStringList lSlFaltan = qvx::TPantallaX::ProgramasQueFaltan();
    if (!lSlFaltan.isEmpty()) {
        const std::string lStPorQue = lFnSinPantalla(u"missing: "_qs + lSlFaltan.join(u", "_qs));
        if (BajoCi()) {
            FAIL() << lStPorQue << "; CI is set, so the run on a real display must happen";
        }
        GTEST_SKIP() << lStPorQue;
    }
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral(QV_LIBFAKETIME)))
        << "libfaketime is missing (" << QV_LIBFAKETIME << "): scripts/install-deps.sh installs it";
    int lInArgc = 1;
    char lNombre[] = "test_host_on_x_display";
    char* lArgv[] = {lNombre, nullptr};
    const std::unique_ptr<QCoreApplication> lApp(
        QCoreApplication::instance() ? nullptr : new QCoreApplication(lInArgc, lArgv));

    TBaseDeDemostracion lBase;
    ASSERT_TRUE(lBase.Lista()) << lBase.Salida().toStdString();
    qvx::TPantallaX lPantalla;
    if (auto lStFallo = lPantalla.Iniciar()) {
        if (BajoCi()) {
            FAIL() << lFnSinPantalla(*lStFallo);
        }
        GTEST_SKIP() << lFnSinPantalla(*lStFallo);
    }
    const TCarpetaDeSalida lSalida;

    qvx::TProcesoHijo lHost;
    QProcessEnvironment lEntorno = lPantalla.Entorno();
    lEntorno.insert(u"QT_QPA_PLATFORM"_qs, u"xcb"_qs);
    lEntorno.insert(u"LD_PRELOAD"_qs, QStringLiteral(QV_LIBFAKETIME));
    lEntorno.insert(u"FAKETIME"_qs, QString::fromLatin1(kReloj));
    // Qt's timers and X's event times keep the machine's steady clock.
    lEntorno.insert(u"FAKETIME_DONT_FAKE_MONOTONIC"_qs, u"1"_qs);
    lHost.Proceso().setProcessEnvironment(lEntorno);
    lHost.Proceso().start(QStringLiteral(QV_HOST_PATH),
                          {"--module", QV_CGNCALEN_PATH, "--protocol", "local", "--server",
                           lBase.Base(), "--user", "DEMO", "--password-file", lBase.FicheroClave(),
                           "--company", "1", "--params", "BI QGnCalen Calendarios"});
    ASSERT_TRUE(lHost.Proceso().waitForStarted(10000))
        << lHost.Proceso().errorString().toStdString();
    const TTestigoDelFallo lTestigo(lPantalla, lHost, lSalida);

    // The window appears once the module is loaded and embedded; alone, since a module that did
    // not load would show a message box beside it.
    qvx::TGeometria lVentana;
    const bool lBoVentana = qvx::Esperar(
        [&] {
            const auto lLsVentanas = lPantalla.VentanasVisibles(u"quorva-host"_qs);
            if (lLsVentanas.size() == 1) {
                lVentana = lLsVentanas.front();
            }
            return lLsVentanas.size() == 1 || !lHost.Vivo();
        },
        60000);
    ASSERT_TRUE(lBoVentana && lHost.Vivo()) << "no host window within 60 s";
    const auto lStTitulo =
        lPantalla.Xdotool({u"getwindowname"_qs, QString::number(lVentana.id)}).value_or(QString());
    ASSERT_TRUE(lStTitulo.contains(u"Calendarios"_qs)) << lStTitulo.toStdString();

    const QPoint lCentro = CentroDelDia(lVentana.rect.topLeft(), kDia);
    const QRect lCelda(lCentro - QPoint(kCelda.width() / 2, kCelda.height() / 2), kCelda);
    ASSERT_FALSE(TieneElRojoDeFestivo(lPantalla.Captura(), lCelda)) << "a holiday already";

    // A right-click on the day picks it and opens the day menu, a window of its own.
    ASSERT_TRUE(lPantalla.Clic(lCentro, 3));
    qvx::TGeometria lMenu;
    ASSERT_TRUE(qvx::Esperar(
        [&] {
            for (const auto& lRcOtra : lPantalla.VentanasVisibles(u"quorva-host"_qs)) {
                if (lRcOtra.id != lVentana.id) {
                    lMenu = lRcOtra;
                    return true;
                }
            }
            return false;
        },
        10000))
        << "the day menu did not open";
    // A menu is painted after it is mapped; its lines are "Hábil", "Dominical", "Festivo" and,
    // past the separator, "Laborable".
    QList<int> lLsLineas;
    ASSERT_TRUE(qvx::Esperar(
        [&] {
            lLsLineas = LineasDeTexto(lPantalla.CapturaDeVentana(lMenu.id));
            return lLsLineas.size() == 4;
        },
        10000))
        << "the day menu shows " << lLsLineas.size() << " lines of text instead of 4";
    lSalida.Guardar(lPantalla.Captura({lMenu}).copy(lVentana.rect), u"1-menu-del-dia.png"_qs);

    ASSERT_TRUE(
        lPantalla.Clic(lMenu.rect.topLeft() + QPoint(lMenu.rect.width() / 2, lLsLineas[2]), 1));
    ASSERT_TRUE(qvx::Esperar(
        [&] { return lPantalla.VentanasVisibles(u"quorva-host"_qs).size() == 1; }, 10000))
        << "the day menu stayed open after the click on \"Festivo\"";
    QImage lTrasElMenu;
    EXPECT_TRUE(qvx::Esperar(
        [&] {
            lTrasElMenu = lPantalla.Captura();
            return TieneElRojoDeFestivo(lTrasElMenu, lCelda);
        },
        10000))
        << "the day is not drawn with the holiday picture";
    lSalida.Guardar(lTrasElMenu.copy(lVentana.rect), u"2-festivo.png"_qs);

    // The keyboard reaches the grid once the menu is gone: the arrow moves to the next day.
    const QPoint lCentroDelSiguiente = CentroDelDia(lVentana.rect.topLeft(), kDia.addDays(1));
    EXPECT_TRUE(EsElDiaElegido(lTrasElMenu, lCentro));
    ASSERT_TRUE(lPantalla.Xdotool({u"key"_qs, u"Right"_qs}));
    EXPECT_TRUE(qvx::Esperar(
        [&] {
            const QImage lImagen = lPantalla.Captura();
            return EsElDiaElegido(lImagen, lCentroDelSiguiente) &&
                   !EsElDiaElegido(lImagen, lCentro);
        },
        10000))
        << "the Right key did not move the grid to the next day";

    // The next month: the change saves the month being left.
    ASSERT_TRUE(lPantalla.Clic(lVentana.rect.topLeft() + kMesSiguiente, 1));
    std::map<QDate, TDiaGuardado> lMpDias;
    QString lStError;
    const bool lBoGuardado = qvx::Esperar(
        [&] {
            lStError.clear();
            lMpDias = DiasDelMes(lBase.Base(), kDia, lStError);
            return !lStError.isEmpty() || int(lMpDias.size()) == kDia.daysInMonth();
        },
        20000);
    ASSERT_TRUE(lStError.isEmpty()) << lStError.toStdString();
    ASSERT_TRUE(lBoGuardado) << "March 2024 was not saved within 20 s: " << lMpDias.size()
                             << " of its days are stored";
    lSalida.Guardar(lPantalla.Captura().copy(lVentana.rect), u"3-mes-siguiente.png"_qs);

    // Nothing asked the user anything, and the host is still working.
    EXPECT_EQ(lPantalla.VentanasVisibles(u"quorva-host"_qs).size(), 1)
        << "a dialog or menu is open after the month moved";
    EXPECT_TRUE(lHost.Vivo()) << lHost.Salida().toStdString();

    const TDiaGuardado& lRcDia = lMpDias[kDia];
    EXPECT_EQ(lRcDia.tipo, "F");
    EXPECT_EQ(lRcDia.laborable, "N");
    EXPECT_EQ(lRcDia.usuario, "DEMO");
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
    EXPECT_FALSE(lHost.Salida().contains(lBase.Clave()));
}
