// The month table on its own, with no form and no window: the data module on a real database
// through the "local" protocol, and a counter standing for the grid's repaint.
#include "ClientTestSupport.h"

#include "module/DGnCalen.h"
#include "module/UGnCalenMes.h"
#include "module/UtilQuorva/UtilQuorva.h"
#include "suite/OQGnProceOP/Ugnproce.h"
#include "toolkit/widgets/TApplication.h"
#include <QSqlQuery>
#include <map>

namespace {

struct TDiaGuardado {
    QString tipo;
    QString laborable;
    bool operator==(const TDiaGuardado&) const = default;
};

class MesSinVentana : public ::testing::TestWithParam<qv::testing::Engine> {
protected:
    static constexpr int kTipo = 1;

    void SetUp() override {
        conexion.SetSettings(qv::testing::LocalSettings(servidor));
        qv::Application().Tag = 1;
        gStIniTipc = "BI";
        gBoUsuaAudi = false;
        dtm.SetRemoteServer(&conexion);
        dtm.CodiUsua = [] { return QStringLiteral("PRUEBA"); };
        AbrirConsultaConParametros(*dtm.QryGnTipca, {qv::Variant(1), qv::Variant(gStIniTipc)});
        dtm.QryGnTipca->Insert();
        dtm.QryGnTipcanom_tipc->SetAsString("GENERAL");
        dtm.QryGnTipca->Post();
        AbrirConsultaConParametros(*dtm.QryGnCalen,
                                   {qv::Variant(1), qv::Variant(gStIniTipc), qv::Variant(kTipo)});
        // May 2026 begins on a Friday.
        gTDPrimerDia = qv::TDateTime::EncodeDate(2026, 5, 1);
        gTDUltimoDia = qv::TDateTime::EncodeDate(2026, 5, 31);
        gSmDiasMes = 31;
    }

    void TearDown() override {
        mes.LimpiarArregloDeDias();
        gSmDiasMes = 0;
        gBoUsuaAudi = false;
        LimpiarParametrosDGnCalen();
        qv::Application().Tag = 0;
    }

    void GuardarDia(int pInDia, const char* pChTipo, const char* pChLaborable) {
        SClientDataSet& q = *dtm.QryGnCalen;
        q.Insert();
        dtm.QryGnCalencod_empr->SetAsInteger(1);
        dtm.QryGnCalencod_tipc->SetAsInteger(kTipo);
        dtm.QryGnCalenini_tipc->SetAsString(gStIniTipc);
        dtm.QryGnCalenfec_cale->SetAsDateTime(qv::TDateTime::EncodeDate(2026, 5, pInDia));
        dtm.QryGnCalentip_dias->SetAsString(pChTipo);
        dtm.QryGnCalenind_labo->SetAsString(pChLaborable);
        q.Post();
    }

    // What the server holds, read again by day of the month.
    std::map<int, TDiaGuardado> Guardados() {
        SClientDataSet& q = *dtm.QryGnCalen;
        q.Close();
        q.Open();
        std::map<int, TDiaGuardado> dias;
        for (q.First(); !q.Eof(); q.Next()) {
            dias[dtm.QryGnCalenfec_cale->AsDateTime().DecodeDate().day] = {
                dtm.QryGnCalentip_dias->AsString(), dtm.QryGnCalenind_labo->AsString()};
        }
        return dias;
    }

    int Contar(const char* pChSql) const {
        int cuenta = -1;
        servidor.Query(QString::fromUtf8(pChSql), [&](QSqlQuery& q) {
            if (q.next()) {
                cuenta = q.value(0).toInt();
            }
        });
        return cuenta;
    }

    qv::testing::TestDatabase servidor{GetParam(), qv::testing::Seed::ClientUsers};
    SDCOMConnection conexion;
    TDtmGnCalen dtm;
    int repintados = 0;
    TMesGnCalen mes{dtm, [this] { ++repintados; }};
};

} // namespace

TEST_P(MesSinVentana, UnMesVacioSeGrabaEnteroConLosValoresPorDefecto) {
    mes.LlenarArregloDeDias();
    EXPECT_EQ(gRcCabeza.TipoCalendario, kTipo);
    EXPECT_EQ(gRcCabeza.IniTipc, "BI");
    mes.GrabarArregloDeDias();

    const std::map<int, TDiaGuardado> dias = Guardados();
    ASSERT_EQ(dias.size(), 31u);
    EXPECT_EQ(dias.at(1), (TDiaGuardado{"H", "S"}));  // Friday
    EXPECT_EQ(dias.at(2), (TDiaGuardado{"H", "N"}));  // Saturday
    EXPECT_EQ(dias.at(3), (TDiaGuardado{"D", "N"}));  // Sunday
    EXPECT_EQ(dias.at(31), (TDiaGuardado{"D", "N"})); // Sunday
    EXPECT_EQ(repintados, 0);
}

// A stored day is read over its default and is not written again; a change flags only its day
// and repaints once, and the same value again neither flags nor repaints.
TEST_P(MesSinVentana, UnCambioSeEscribeYLoGuardadoSeRespeta) {
    GuardarDia(15, "F", "N");
    mes.LlenarArregloDeDias();
    EXPECT_EQ(gArregloDeDias[15].TipoDia, "F");
    EXPECT_FALSE(gArregloDeDias[15].Modificado);
    EXPECT_TRUE(gArregloDeDias[20].Predeterminado);

    mes.ModificarArregloDeDias(20, u'T', qv::Variant(QStringLiteral("F")));
    mes.ModificarArregloDeDias(20, u'T', qv::Variant(QStringLiteral("F")));
    mes.ModificarArregloDeDias(21, u'L', qv::Variant(QStringLiteral("N")));
    EXPECT_EQ(repintados, 2);
    EXPECT_FALSE(gArregloDeDias[20].Predeterminado);
    mes.GrabarArregloDeDias();

    const std::map<int, TDiaGuardado> dias = Guardados();
    ASSERT_EQ(dias.size(), 31u);
    EXPECT_EQ(dias.at(15), (TDiaGuardado{"F", "N"}));
    EXPECT_EQ(dias.at(20), (TDiaGuardado{"F", "S"})); // Wednesday: kind changed, flag kept
    EXPECT_EQ(dias.at(21), (TDiaGuardado{"H", "N"})); // Thursday: flag changed, kind kept
}

// A default nobody chose gives way to what another session stored meanwhile, and the table
// shows that day as stored, repainted.
TEST_P(MesSinVentana, UnDiaGuardadoEntretantoNoSePisaConSuValorPorDefecto) {
    mes.LlenarArregloDeDias();
    servidor.Exec(QStringLiteral(
        "insert into gn_calen (cod_empr, cod_tipc, ini_tipc, fec_cale, tip_dias, ind_labo, "
        "act_usua, act_hora, act_esta) values (1, 1, 'BI', '2026-05-11', 'F', 'N', 'OTRO', "
        "'2020-01-01 00:00:00', 'A')"));
    mes.GrabarArregloDeDias();

    const std::map<int, TDiaGuardado> dias = Guardados();
    ASSERT_EQ(dias.size(), 31u);
    EXPECT_EQ(dias.at(11), (TDiaGuardado{"F", "N"}));
    EXPECT_EQ(gArregloDeDias[11].TipoDia, "F");
    EXPECT_FALSE(gArregloDeDias[11].Modificado);
    EXPECT_EQ(repintados, 1);
}

// The days a save inserted stay flagged: the next save without a clear finds them and writes
// them again as edits of its own rows, stamped "M" with a history row each, the defaults nobody
// chose included.
TEST_P(MesSinVentana, DosGrabacionesSinLimpiarEditanLosDiasInsertados) {
    mes.LlenarArregloDeDias();
    mes.GrabarArregloDeDias();
    mes.ModificarArregloDeDias(20, u'T', qv::Variant(QStringLiteral("F")));
    mes.GrabarArregloDeDias();

    EXPECT_EQ(Contar("select count(*) from gn_calen where act_esta = 'M'"), 31);
    EXPECT_EQ(Contar("select count(*) from qgn_history where operation = 'update'"), 31);
    EXPECT_EQ(Guardados().at(20), (TDiaGuardado{"F", "S"}));
    EXPECT_TRUE(gArregloDeDias[20].Modificado);
}

// Nothing is written for an audit user, nor once the table was emptied.
TEST_P(MesSinVentana, SinPermisoOSinTipoNoSeEscribeNada) {
    mes.LlenarArregloDeDias();
    gBoUsuaAudi = true;
    mes.GrabarArregloDeDias();
    EXPECT_TRUE(Guardados().empty());

    gBoUsuaAudi = false;
    mes.LimpiarArregloDeDias();
    EXPECT_EQ(gRcCabeza.TipoCalendario, -1);
    mes.GrabarArregloDeDias();
    EXPECT_TRUE(Guardados().empty());
}

INSTANTIATE_TEST_SUITE_P(Motores, MesSinVentana,
                         ::testing::Values(qv::testing::Engine::Sqlite,
                                           qv::testing::Engine::Postgres),
                         qv::testing::EngineParamName);
