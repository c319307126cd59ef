// "&Guardar" against a qgncalen-server process over http that refuses part-way through the
// month or has died: the days posted before stay stored, the others stay flagged, the user reads
// the error in Spanish, and the next save once the server answers again writes the rest.
#include "ServerProcess.h"
#include "test_UGnCalenFixture.h"

#include <QDir>

namespace {

using qv::testing::ServerProcess;

class GrabarConServidorCaido : public TFormaDePrueba {
protected:
    void SetUp() override {
        m_servidor = std::make_unique<ServerProcess>(
            qv::testing::ServerExe(), base.Dsn(),
            QDir::temp().filePath("qv-grabar-caido.log").toStdString());
        ASSERT_GE(m_servidor->Start(), 0) << "the server did not answer";
        base.AddCalendarType(1, 1, "BI", "GENERAL");
    }

    void CargarPorHttp() {
        CargarCon(QStringLiteral("http"), QStringLiteral("127.0.0.1:%1").arg(m_servidor->Port()));
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(dialogos.Textos(qv::TDialogRequest::Kind::Error).empty());
    }

    // March 2024 shown with day 3 made a holiday; none of its days is stored yet, so all 31
    // are flagged for writing.
    void ClasificarMarzo() {
        IrA(2024, 3, 1);
        ClicEnDia(3);
        MenuEnDia(3);
        ElegirDelMenu(F().MnItmFestivo);
        for (int k = 1; k <= 31; ++k) {
            ASSERT_TRUE(gArregloDeDias[k].Modificado) << k;
        }
        dialogos.vistos.clear();
    }

    void EsperarMarzoCompleto() {
        const qv::testing::StoredDays dias = base.Days(1, "BI", 1, 2024, 3);
        ASSERT_EQ(dias.size(), 31u);
        EXPECT_EQ(dias.at(QDate(2024, 3, 3)).dayType, "F");
        EXPECT_EQ(dias.at(QDate(2024, 3, 4)).dayType, "H");
        EXPECT_TRUE(dialogos.Textos(qv::TDialogRequest::Kind::Error).empty());
        for (int k = 1; k <= 31; ++k) {
            EXPECT_FALSE(gArregloDeDias[k].Modificado) << "day " << k << " read back stored";
        }
    }

    std::unique_ptr<ServerProcess> m_servidor;
};

TEST_F(GrabarConServidorCaido, ElServidorRechazaElSextoDiaYLaSiguienteGrabacionCompleta) {
    CargarPorHttp();
    ClasificarMarzo();
    // The database refuses the sixth day, as it refuses any write once its storage fails,
    // after five days were posted.
    base.Exec("create trigger rechazar_el_seis before insert on gn_calen when "
              "new.fec_cale = '2024-03-06' begin select raise(abort, 'disco lleno'); end");

    Guardar();
    const auto errores = dialogos.Textos(qv::TDialogRequest::Kind::Error);
    ASSERT_EQ(errores.size(), 1u);
    std::printf("[ figures ] refused save: \"%s\"\n", errores[0].toStdString().c_str());
    const qv::testing::StoredDays dias = base.Days(1, "BI", 1, 2024, 3);
    ASSERT_EQ(dias.size(), 5u) << "the days posted before the refusal stay stored";
    EXPECT_EQ(dias.at(QDate(2024, 3, 3)).dayType, "F");
    for (int k = 6; k <= 31; ++k) {
        EXPECT_TRUE(gArregloDeDias[k].Modificado) << "day " << k << " not stored, still flagged";
    }
    EXPECT_EQ(gArregloDeDias[3].TipoDia, "F");
    EXPECT_EQ(DtmGnCalen->QryGnCalen->State(), qv::dsBrowse)
        << "the refused row is not left behind";

    base.Exec("drop trigger rechazar_el_seis");
    dialogos.vistos.clear();
    Guardar();
    EsperarMarzoCompleto();
}

TEST_F(GrabarConServidorCaido, ElServidorMuereAntesDeGuardarYTrasReiniciarSeGuardaTodo) {
    CargarPorHttp();
    ClasificarMarzo();
    m_servidor->Kill();

    Guardar();
    const auto errores = dialogos.Textos(qv::TDialogRequest::Kind::Error);
    ASSERT_EQ(errores.size(), 1u);
    std::printf("[ figures ] save with the server gone: \"%s\"\n",
                errores[0].toStdString().c_str());
    EXPECT_FALSE(errores[0].isEmpty());
    EXPECT_TRUE(base.Days(1, "BI", 1, 2024, 3).empty());
    for (int k = 1; k <= 31; ++k) {
        EXPECT_TRUE(gArregloDeDias[k].Modificado) << k;
    }
    EXPECT_EQ(gArregloDeDias[3].TipoDia, "F");

    ASSERT_GE(m_servidor->Start(), 0) << "the server did not answer after the restart";
    dialogos.vistos.clear();
    Guardar();
    EsperarMarzoCompleto();
}

} // namespace
