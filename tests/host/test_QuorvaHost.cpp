// quorva-host run as a program, the way the README runs it, with the real plug-in.

#include "CalendarModule.h"
#include "TestDatabase.h"

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs the host program as a child process and judges it from outside, by its exit code, its
// output and the screenshot file. Ejecutar does the starting, feeding and waiting, and returns the
// result in a TRcEjecucion. The runs here expect 0 for success, 1 when the module cannot be opened
// or loaded, and 2 when the command line or the lack of a display stops the host.
struct TRcEjecucion {
    int codigo = -1;
    QString salida;
};

// Waits for the program to end before returning. The checks in here are EXPECT because gtest's
// ASSERT macros need a function returning void; after a failed wait the code goes on, and the
// QProcess destructor kills a child still running.
TRcEjecucion Ejecutar(const QStringList& pSlArgumentos, const QByteArray& pBaEntrada = {}) {
    QProcess lProceso;
    QProcessEnvironment lEntorno = QProcessEnvironment::systemEnvironment();
    // The child must see no display even when the tests run on a desktop; otherwise the run
    // without --screenshot would not meet the missing display it expects. Removing QT_QPA_PLATFORM
    // leaves the choice of platform to the host.
    lEntorno.remove(u"DISPLAY"_qs);
    lEntorno.remove(u"WAYLAND_DISPLAY"_qs);
    lEntorno.remove(u"QT_QPA_PLATFORM"_qs);
    lProceso.setProcessEnvironment(lEntorno);
    // Standard error joins standard output, so the checks that a password does not appear cover
    // both streams.
    lProceso.setProcessChannelMode(QProcess::MergedChannels);
    lProceso.start(QStringLiteral(QV_HOST_PATH), pSlArgumentos);
    EXPECT_TRUE(lProceso.waitForStarted());
    lProceso.write(pBaEntrada);
    // Closing the channel gives the child an end of input, so a read of standard input cannot
    // block until the timeout.
    lProceso.closeWriteChannel();
    EXPECT_TRUE(lProceso.waitForFinished(60000));
    return {lProceso.exitCode(), QString::fromLocal8Bit(lProceso.readAll())};
}

} // namespace

TEST(QuorvaHost, ServerOutOfReachIsReportedAndNoScreenshotIsWritten) {
    QTemporaryDir lDir;
    const QString lStCaptura = lDir.filePath(u"modulo.png"_qs);
    // Port 1 on the loopback interface normally has no listener, so the connection fails without
    // depending on a network.
    const TRcEjecucion r = Ejecutar(
        {"--module", qv::testing::CalendarModule(), "--protocol", "http", "--server", "127.0.0.1:1",
         "--user", "DEMO", "--password-stdin", "--company", "1", "--screenshot", lStCaptura},
        "clave-muy-secreta\n");
    EXPECT_EQ(r.codigo, 1) << r.salida.toStdString();
    EXPECT_TRUE(r.salida.contains(u"el módulo no se cargó"_qs)) << r.salida.toStdString();
    EXPECT_FALSE(r.salida.contains(u"clave-muy-secreta"_qs));
    EXPECT_FALSE(QFile::exists(lStCaptura));
}

TEST(QuorvaHost, ModuleThatCannotBeOpenedIsReported) {
    QTemporaryDir lDir;
    const TRcEjecucion r = Ejecutar({"--module", lDir.filePath(u"no-existe.so"_qs), "--screenshot",
                                     lDir.filePath(u"x.png"_qs)});
    EXPECT_EQ(r.codigo, 1);
    EXPECT_TRUE(r.salida.contains(u"No se pudo abrir el módulo"_qs)) << r.salida.toStdString();
}

TEST(QuorvaHost, LibraryWithoutTheEntryPointsIsNoModule) {
    QTemporaryDir lDir;
    // The screenshot path keeps the missing display from being the reason this run ends: the
    // expected code is 1, not the 2 of a run with neither display nor screenshot.
    const TRcEjecucion r =
        Ejecutar({"--module", QV_NOT_A_MODULE_PATH, "--screenshot", lDir.filePath(u"x.png"_qs)});
    EXPECT_EQ(r.codigo, 1);
    EXPECT_TRUE(r.salida.contains(u"le falta la función QOpLoadDll"_qs)) << r.salida.toStdString();
}

TEST(QuorvaHost, WithoutADisplayAndWithoutScreenshotItSaysSo) {
    const TRcEjecucion r = Ejecutar({"--module", qv::testing::CalendarModule()});
    EXPECT_EQ(r.codigo, 2);
    EXPECT_TRUE(r.salida.contains(u"no hay pantalla"_qs)) << r.salida.toStdString();
}

TEST(QuorvaHost, PasswordOnTheCommandLineIsRefusedBeforeAnythingLoads) {
    const TRcEjecucion r =
        Ejecutar({"--module", qv::testing::CalendarModule(), "--password", "abc123"});
    EXPECT_EQ(r.codigo, 2);
    // This run also lacks a display and a screenshot path, which would give code 2 as well; the
    // mention of --password-file is what shows that the password option caused the refusal.
    EXPECT_TRUE(r.salida.contains(u"--password-file"_qs));
    EXPECT_FALSE(r.salida.contains(u"abc123"_qs));
}

TEST(QuorvaHost, ScreenshotOfTheModuleOnTheDemonstrationDatabase) {
    qv::testing::TestDatabase lBase{qv::testing::Engine::Sqlite, qv::testing::Seed::Demo};
    ASSERT_TRUE(lBase.DemoReady()) << lBase.DemoOutput().toStdString();
    const QString lStCaptura = lBase.FilePath(u"calendarios.png"_qs);
    const TRcEjecucion r =
        Ejecutar({"--module", qv::testing::CalendarModule(), "--protocol", "local", "--server",
                  lBase.QDsn(), "--user", "DEMO", "--password-file", lBase.DemoPasswordFile(),
                  "--company", "1", "--params", "BI QGnCalen Calendarios", "--client",
                  "1.0;2024-03-01", "--screenshot", lStCaptura});
    ASSERT_EQ(r.codigo, 0) << r.salida.toStdString();
    const QImage lImagen(lStCaptura);
    // A QImage built from a path is null when the file is absent or cannot be decoded, so this
    // covers both cases before the size is read.
    ASSERT_FALSE(lImagen.isNull());
    EXPECT_GE(lImagen.width(), 400);
    EXPECT_GE(lImagen.height(), 300);
    EXPECT_FALSE(r.salida.contains(lBase.DemoPassword()));
}

TEST(QuorvaHost, PasswordFromStandardInputLogsIn) {
    qv::testing::TestDatabase lBase{qv::testing::Engine::Sqlite, qv::testing::Seed::Demo};
    ASSERT_TRUE(lBase.DemoReady()) << lBase.DemoOutput().toStdString();
    // No --protocol is given, so the default has to accept a database DSN as the server. The line
    // break added after the password must not count as part of it, or the login would fail.
    const TRcEjecucion r = Ejecutar({"--module", qv::testing::CalendarModule(), "--server",
                                     lBase.QDsn(), "--user", "DEMO", "--password-stdin",
                                     "--company", "1", "--screenshot", lBase.FilePath(u"x.png"_qs)},
                                    lBase.DemoPassword().toUtf8() + "\n");
    EXPECT_EQ(r.codigo, 0) << r.salida.toStdString();
}

TEST(QuorvaHost, ACompanyTheUserHasNotIsAnErrorAndNoScreenshot) {
    qv::testing::TestDatabase lBase{qv::testing::Engine::Sqlite, qv::testing::Seed::Demo};
    ASSERT_TRUE(lBase.DemoReady()) << lBase.DemoOutput().toStdString();
    const QString lStCaptura = lBase.FilePath(u"x.png"_qs);
    // User and password are the ones that log in with company 1; only the company differs, so the
    // failure comes from that value.
    const TRcEjecucion r =
        Ejecutar({"--module", qv::testing::CalendarModule(), "--server", lBase.QDsn(), "--user",
                  "DEMO", "--password-file", lBase.DemoPasswordFile(), "--company", "2",
                  "--screenshot", lStCaptura});
    EXPECT_EQ(r.codigo, 1);
    EXPECT_TRUE(r.salida.contains(u"no tiene acceso a la empresa 2"_qs)) << r.salida.toStdString();
    EXPECT_FALSE(QFile::exists(lStCaptura));
}

TEST(QuorvaHost, VersionAndHelpAnswerWithoutAModule) {
    const TRcEjecucion version = Ejecutar({"--version"});
    EXPECT_EQ(version.codigo, 0);
    // Equality rather than contains: with both streams merged, a stray warning on standard error
    // would fail this too.
    EXPECT_EQ(version.salida, QStringLiteral("quorva-host " QV_VERSION "\n"));
    const TRcEjecucion help = Ejecutar({"--help"});
    EXPECT_EQ(help.codigo, 0);
    for (const QString& lStParte : {u"--params"_qs, u"BP"_qs, u"--client"_qs, u"--ca-file"_qs}) {
        EXPECT_TRUE(help.salida.contains(lStParte)) << lStParte.toStdString();
    }
}
