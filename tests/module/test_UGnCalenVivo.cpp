// Two users on one open month, each engine behind a qgncalen-server process: user A has the
// month in the form over http, user B writes through the protocol as another session. What B
// stores reaches A's month without a click: a day A has not touched is taken in, a day both
// changed keeps A's value and is framed with a tooltip naming B's, and A's next save writes A's
// value over it; a rename or delete of the shown type reaches A's type selector; a server that
// stops under the open month leaves the editor working and, started again, brings what was
// stored meanwhile.
#include "PgCluster.h"
#include "ServerProcess.h"
#include "module/UGnCalenVivo.h"
#include "server/core/Admin.h"
#include "server/core/Application.h"
#include "test_UGnCalenFixture.h"

#include "suite/OQuorvaCliente/SDCOMConnection.h"
#include <QDir>
#include <chrono>
#include <functional>

namespace {

using nlohmann::json;
using qv::testing::ServerProcess;

constexpr const char* kOtro = "BETA";

// Until the condition holds, with the form's events running, for a few seconds at most.
bool Esperar(const std::function<bool()>& pCondicion, int pInMs = 8000) {
    const auto hasta = std::chrono::steady_clock::now() + std::chrono::milliseconds(pInMs);
    while (!pCondicion()) {
        if (std::chrono::steady_clock::now() > hasta) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

class MesVivo : public TFormaDePrueba, public ::testing::WithParamInterface<qv::testing::Engine> {
protected:
    void SetUp() override {
        if (GetParam() == qv::testing::Engine::Postgres) {
            QV_REQUIRE_PG();
        }
        m_compartida =
            std::make_unique<qv::testing::TestDatabase>(GetParam(), qv::testing::Seed::ClientUsers);
        qgn::server::admin::AddUser(m_compartida->Dsn(), kOtro,
                                    qv::testing::TestDatabase::kClientPassword, false, {1, 2});
        m_servidor =
            std::make_unique<ServerProcess>(qv::testing::ServerExe(), m_compartida->Dsn(),
                                            QDir::temp().filePath("qv-mes-vivo.log").toStdString());
        ASSERT_GE(m_servidor->Start(), 0) << "the server did not answer";
        m_compartida->AddCalendarType(1, 1, "BI", "GENERAL");
        SConnectionSettings s;
        s.protocol = QStringLiteral("http");
        s.alias = QStringLiteral("calendario");
        s.server = QStringLiteral("127.0.0.1:%1").arg(m_servidor->Port());
        s.user = QString::fromLatin1(kOtro);
        s.password = QString::fromLatin1(qv::testing::TestDatabase::kClientPassword);
        m_otro.SetSettings(s);

        // A shows March 2024 of type 1, of which nothing is stored.
        CargarCon(QStringLiteral("http"), QStringLiteral("127.0.0.1:%1").arg(m_servidor->Port()));
        ASSERT_FALSE(HasFatalFailure());
        ElegirTipo(1);
        IrA(2024, 3, 1);
        ASSERT_TRUE(Esperar([this] { return F().SiguiendoMes(); }));
        dialogos.vistos.clear();
    }

    void TearDown() override {
        TFormaDePrueba::TearDown();
        m_otro.Close();
        m_servidor.reset();
    }

    void OtroGuardaDia(int pInDia, const std::string& pStTipo, const std::string& pStLaborable) {
        m_otro.Call("POST", "/v1/providers/DtsPGnCalen/apply",
                    {{"op", "insert"},
                     {"values",
                      {{"cod_empr", 1},
                       {"cod_tipc", 1},
                       {"ini_tipc", "BI"},
                       {"fec_cale", QDate(2024, 3, pInDia).toString(Qt::ISODate).toStdString()},
                       {"tip_dias", pStTipo},
                       {"ind_labo", pStLaborable},
                       {"act_usua", kOtro},
                       {"act_hora", "2020-01-01T00:00:00"},
                       {"act_esta", "A"}}}});
    }

    void OtroCambiaTipo(const json& pCambio) {
        m_otro.Call("POST", "/v1/providers/DtsPGnTipca/apply", pCambio);
    }

    static qv::TDateTime Dia(int pInDia) { return qv::TDateTime::EncodeDate(2024, 3, pInDia); }

    // The picture the grid pasted into a day's cell in its last paint is the one of its kind.
    bool PintadoComo(int pInDia, QChar pChTipo, QChar pChLaborable) {
        Grid().Repaint();
        return Grid().PastedBitmap(Dia(pInDia)).toImage() ==
               ElegirBitmapDia(pChTipo, pChLaborable).Pixmap().toImage();
    }

    std::vector<QString> Mensajes() const {
        std::vector<QString> textos;
        for (const auto& visto : dialogos.vistos) {
            textos.push_back(visto.text);
        }
        return textos;
    }

    std::unique_ptr<qv::testing::TestDatabase> m_compartida;
    std::unique_ptr<ServerProcess> m_servidor;
    SDCOMConnection m_otro;
};

TEST_P(MesVivo, ADayTheOtherUserStoresAppearsWithoutAClick) {
    ASSERT_TRUE(gArregloDeDias[12].Predeterminado);
    OtroGuardaDia(12, "F", "N");
    ASSERT_TRUE(Esperar([] { return gArregloDeDias[12].TipoDia == u"F"; }))
        << "day 12 is still " << gArregloDeDias[12].TipoDia.toStdString();
    EXPECT_EQ(gArregloDeDias[12].Laborable, "N");
    EXPECT_FALSE(gArregloDeDias[12].Modificado) << "another's day is not this user's to save";
    EXPECT_TRUE(PintadoComo(12, u'F', u'N'));
    EXPECT_FALSE(Grid().FramedCell(Dia(12)));
    EXPECT_TRUE(Mensajes().empty());
}

TEST_P(MesVivo, ADayBothChangedKeepsThisUsersValueFramedAndTheSaveWritesItOver) {
    ClicEnDia(5);
    MenuEnDia(5);
    ElegirDelMenu(F().MnItmFestivo);
    ASSERT_EQ(gArregloDeDias[5].TipoDia, "F");
    OtroGuardaDia(5, "D", "N");
    ASSERT_TRUE(Esperar([] { return gMpCambiosAjenos.count(5) > 0; }));
    EXPECT_EQ(gArregloDeDias[5].TipoDia, "F");
    EXPECT_TRUE(gArregloDeDias[5].Modificado);
    EXPECT_TRUE(PintadoComo(5, u'F', u'S'));
    EXPECT_TRUE(Grid().FramedCell(Dia(5)));
    const QString aviso = Grid().CellHint(Dia(5));
    EXPECT_TRUE(aviso.contains(QLatin1String(kOtro)) && aviso.contains(u"dominical"))
        << aviso.toStdString();
    EXPECT_FALSE(Grid().FramedCell(Dia(6)));

    Guardar();
    EXPECT_TRUE(Mensajes().empty()) << Mensajes().front().toStdString();
    EXPECT_EQ(m_compartida->Days(1, "BI", 1, 2024, 3).at(QDate(2024, 3, 5)).dayType, "F");
    EXPECT_TRUE(gMpCambiosAjenos.empty());
    Grid().Repaint();
    EXPECT_FALSE(Grid().FramedCell(Dia(5)));
    EXPECT_TRUE(Grid().CellHint(Dia(5)).isEmpty());
}

TEST_P(MesVivo, ARenameReachesTheSelectorAndADeleteEndsTheTypeWithItsMessage) {
    OtroCambiaTipo({{"op", "update"},
                    {"key", {{"cod_empr", 1}, {"cod_tipc", 1}, {"ini_tipc", "BI"}}},
                    {"values", {{"nom_tipc", "GENERAL 2024"}, {"act_usua", kOtro}}}});
    ASSERT_TRUE(Esperar([this] { return F().QvCmbCdgTipca->currentText() == u"GENERAL 2024"; }))
        << F().QvCmbCdgTipca->currentText().toStdString();
    EXPECT_EQ(gRcCabeza.TipoCalendario, 1) << "the rename is no change of the shown type";

    OtroCambiaTipo(
        {{"op", "delete"}, {"key", {{"cod_empr", 1}, {"cod_tipc", 1}, {"ini_tipc", "BI"}}}});
    ASSERT_TRUE(Esperar([this] { return !Mensajes().empty(); }));
    EXPECT_TRUE(Mensajes().front().contains(u"BETA borró el tipo de calendario 1"))
        << Mensajes().front().toStdString();
    EXPECT_EQ(F().QvCmbCdgTipca->ItemIndex(), -1);
    EXPECT_EQ(F().QvCmbCdgTipca->Items().Count(), 0);
    EXPECT_EQ(gArregloDeDias[1].Fecha.Value(), 0.0) << "the table went with the type";
    EXPECT_FALSE(F().SiguiendoMes());
}

TEST_P(MesVivo, AServerStoppedUnderTheOpenMonthIsCaughtUpWithOnceItAnswers) {
    ASSERT_GE(m_servidor->Terminate(10000), 0);
    // The editor goes on: a day is changed while nothing answers, with no message.
    ClicEnDia(9);
    MenuEnDia(9);
    ElegirDelMenu(F().MnItmFestivo);
    QTest::qWait(1500);
    EXPECT_EQ(gArregloDeDias[9].TipoDia, "F");
    EXPECT_TRUE(Mensajes().empty());

    ASSERT_GE(m_servidor->Start(), 0) << "the server did not start again";
    OtroGuardaDia(20, "F", "S");
    ASSERT_TRUE(Esperar([] { return gArregloDeDias[20].TipoDia == u"F"; }, 15000));
    EXPECT_EQ(gArregloDeDias[20].Laborable, "S");
    EXPECT_EQ(gArregloDeDias[9].TipoDia, "F");
    EXPECT_TRUE(gArregloDeDias[9].Modificado);
}

INSTANTIATE_TEST_SUITE_P(Engines, MesVivo,
                         ::testing::Values(qv::testing::Engine::Sqlite,
                                           qv::testing::Engine::Postgres),
                         qv::testing::EngineParamName);

// On the local protocol, the desktop's default, another user's session in this process stores a
// day of the shown month: it reaches the month as over the network.
class MesVivoLocal : public TFormaDePrueba {};

TEST_F(MesVivoLocal, ADayAnotherUserStoresInProcessAppearsWithoutAClick) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    Cargar();
    ElegirTipo(1);
    IrA(2024, 3, 1);
    ASSERT_TRUE(Esperar([this] { return F().SiguiendoMes(); }));
    qgn::server::admin::AddUser(base.Dsn(), kOtro, qv::testing::TestDatabase::kClientPassword,
                                false, {1});
    qgn::server::ServerConfig config;
    config.databases["calendario"] = base.Dsn();
    auto servidor = qgn::server::Application::Open(config);
    const auto sesion = servidor->Handle(
        {"POST", "/v1/session",
         json{{"user", kOtro}, {"password", qv::testing::TestDatabase::kClientPassword}}.dump(), "",
         "local", ""});
    ASSERT_EQ(sesion.status, 200) << sesion.body;
    const json dia = {{"op", "insert"},
                      {"values",
                       {{"cod_empr", 1},
                        {"cod_tipc", 1},
                        {"ini_tipc", "BI"},
                        {"fec_cale", "2024-03-12"},
                        {"tip_dias", "F"},
                        {"ind_labo", "N"},
                        {"act_usua", kOtro},
                        {"act_hora", "2024-03-12T10:00:00"},
                        {"act_esta", "A"}}}};
    const auto respuesta = servidor->Handle(
        {"POST", "/v1/providers/DtsPGnCalen/apply", dia.dump(),
         "Bearer " + json::parse(sesion.body)["token"].get<std::string>(), "local", ""});
    ASSERT_EQ(respuesta.status, 200) << respuesta.body;
    EXPECT_TRUE(Esperar([] { return gArregloDeDias[12].TipoDia == u"F"; }))
        << "day 12 is still " << gArregloDeDias[12].TipoDia.toStdString();
    EXPECT_FALSE(gArregloDeDias[12].Modificado);
}

} // namespace
