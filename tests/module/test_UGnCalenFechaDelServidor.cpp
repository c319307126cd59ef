// A calendar type loads at the server's date, not the workstation's, and a server date with a
// time of day shows that day. The server runs as its own process over http with its clock set
// to a fixed afternoon (libfaketime), so the date is known and its time lies past noon, where
// rounding to whole days instead of truncating would show the next day.
#include "ServerProcess.h"
#include "test_UGnCalenFixture.h"

#include <QDir>
#include <QFileInfo>
#include <cstdlib>

namespace {

using qv::testing::ServerProcess;

constexpr const char* kRelojDelServidor = "@2024-03-15 16:45:00";

class FechaDelServidor : public TFormaDePrueba {
protected:
    // The server inherits the clock at its start; the test process keeps the real one, since
    // the library only acts on the programs that load it.
    void IniciarServidorConReloj() {
        ASSERT_TRUE(QFileInfo::exists(QStringLiteral(QV_LIBFAKETIME)))
            << "libfaketime is missing (" << QV_LIBFAKETIME
            << "): scripts/install-deps.sh installs it";
        m_servidor = std::make_unique<ServerProcess>(
            qv::testing::ServerExe(), base.Dsn(),
            QDir::temp().filePath("qv-fecha-del-servidor.log").toStdString());
        setenv("LD_PRELOAD", QV_LIBFAKETIME, 1);
        setenv("FAKETIME", kRelojDelServidor, 1);
        // The server's timers keep the machine's own steady clock.
        setenv("FAKETIME_DONT_FAKE_MONOTONIC", "1", 1);
        const int arranque = m_servidor->Start();
        unsetenv("LD_PRELOAD");
        unsetenv("FAKETIME");
        unsetenv("FAKETIME_DONT_FAKE_MONOTONIC");
        ASSERT_GE(arranque, 0) << "the server did not answer";
    }

    void CargarPorHttp() {
        CargarCon(QStringLiteral("http"), QStringLiteral("127.0.0.1:%1").arg(m_servidor->Port()));
        if (HasFatalFailure()) {
            return;
        }
    }

    std::unique_ptr<ServerProcess> m_servidor;
};

TEST_F(FechaDelServidor, UnaFechaConHoraDeLaTardeMuestraEseDia) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    base.AddCalendarType(1, 2, "BI", "OTRO");
    IniciarServidorConReloj();
    CargarPorHttp();
    ASSERT_TRUE(dialogos.Textos(qv::TDialogRequest::Kind::Error).empty())
        << dialogos.Textos(qv::TDialogRequest::Kind::Error).front().toStdString();
    const qv::Variant fecha = F().DCOMCnction->BuscarFechaServidor();
    ASSERT_EQ(fecha.ToDateTime().ToQDateTime().date(), QDate(2024, 3, 15));
    ASSERT_GE(fecha.ToDateTime().ToQDateTime().time().hour(), 16) << "the server's afternoon";

    // Another month and year shown first: the load moves to the server's day.
    ElegirTipo(2);
    IrA(2023, 12, 31);
    ElegirTipo(1);
    EXPECT_EQ(Mostrada(), QDate(2024, 3, 15));
    EXPECT_EQ(Grid().CalendarDate().TimeFraction(), 0.0) << "the calendar holds the day only";
    EXPECT_EQ(F().SpnEdtYear->Value(), 2024);
    EXPECT_EQ(F().CmbBxMonth->ItemIndex(), 2);
    EXPECT_EQ(gWdDiaSeleccionado, 15);
    EXPECT_EQ(gArregloDeDias[1].Fecha.ToQDate(), QDate(2024, 3, 1));
    EXPECT_EQ(gSmDiasMes, 31);
    EXPECT_TRUE(dialogos.Textos(qv::TDialogRequest::Kind::Error).empty());
}

} // namespace
