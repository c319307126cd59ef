/*
 * Exercises the data module for calendar types and their days against a test database, on both
 * SQLite and PostgreSQL. Each database test gets its own database through the local protocol, with
 * the company taken from the application's Tag and the family from gStIniTipc; both are globals,
 * so they are set before a test and reset after it. The tests open a query with its parameters and
 * then insert, edit or delete through its fields, which lets the module's record events fill in
 * codes and audit marks. A separate test checks the start parameters without a database, and the
 * last one reads a month over HTTP.
 */
#include "ClientTestSupport.h"

#include "module/DGnCalen.h"
#include "module/UtilQuorva/UtilQuorva.h"
#include "server/core/Application.h"
#include "server/http/HttpFront.h"
#include "suite/OQGnProceOP/Ugnproce.h"
#include "toolkit/widgets/TApplication.h"

namespace {

class ModuloDeDatos : public ::testing::TestWithParam<qv::testing::Engine> {
protected:
    void SetUp() override {
        conexion.SetSettings(qv::testing::LocalSettings(servidor));
        qv::Application().Tag = 1;
        gStIniTipc = "BI";
        dtm.SetRemoteServer(&conexion);
        // Supplies the user name that the record events stamp into act_usua.
        dtm.CodiUsua = [] { return QStringLiteral("PRUEBA"); };
    }
    void TearDown() override {
        LimpiarParametrosDGnCalen();
        qv::Application().Tag = 0;
    }

    // Tag and gStIniTipc are read at the moment of the call, so changing the family and calling
    // this again reopens the query on the other family.
    void AbrirTipos() {
        AbrirConsultaConParametros(*dtm.QryGnTipca,
                                   {qv::Variant(qv::Application().Tag), qv::Variant(gStIniTipc)});
    }

    // A new type through the new-record event; a code given replaces the computed one.
    void NuevoTipo(const char* nombre, int codigo = 0) {
        // Insert already runs the new-record event that computes the code. An explicit code
        // therefore has to be set after it, and 0 means the computed one is kept.
        dtm.QryGnTipca->Insert();
        if (codigo > 0) {
            dtm.QryGnTipcacod_tipc->SetAsInteger(codigo);
        }
        dtm.QryGnTipcanom_tipc->SetAsString(nombre);
        dtm.QryGnTipca->Post();
    }

    // Stores one holiday-style row (F, N) in May 2026. QryGnCalen must already be open; company,
    // type and family are set here, while the audit fields are left to the record events.
    void NuevoDia(int codTipc, int dia) {
        SClientDataSet& q = *dtm.QryGnCalen;
        q.Insert();
        dtm.QryGnCalencod_empr->SetAsInteger(1);
        dtm.QryGnCalencod_tipc->SetAsInteger(codTipc);
        dtm.QryGnCalenini_tipc->SetAsString(gStIniTipc);
        dtm.QryGnCalenfec_cale->SetAsDateTime(qv::TDateTime::EncodeDate(2026, 5, dia));
        dtm.QryGnCalentip_dias->SetAsString("F");
        dtm.QryGnCalenind_labo->SetAsString("N");
        q.Post();
    }

    int DiasGuardados(int codTipc) {
        AbrirConsultaConParametros(*dtm.QryGnCalen,
                                   {qv::Variant(1), qv::Variant(gStIniTipc), qv::Variant(codTipc)});
        // Closing and opening again makes the count come from rows fetched from the server, not
        // from records the client still holds.
        dtm.QryGnCalen->Close();
        dtm.QryGnCalen->Open();
        return dtm.QryGnCalen->RecordCount();
    }

    // Declared before the connection and the module, so it is destroyed after them and the
    // database outlives its users.
    qv::testing::TestDatabase servidor{GetParam(), qv::testing::Seed::ClientUsers};
    SDCOMConnection conexion;
    TDtmGnCalen dtm;
};

} // namespace

TEST_P(ModuloDeDatos, UnTipoNuevoRecibeElCodigoSiguienteLasInicialesYLaMarcaDeAlta) {
    AbrirTipos();
    dtm.QryGnTipca->Insert();
    EXPECT_EQ(dtm.QryGnTipcacod_empr->AsInteger(), 1);
    EXPECT_EQ(dtm.QryGnTipcacod_tipc->AsInteger(), 1);
    EXPECT_EQ(dtm.QryGnTipcaini_tipc->AsString(), "BI");
    EXPECT_EQ(dtm.QryGnTipcaact_usua->AsString(), "PRUEBA");
    EXPECT_EQ(dtm.QryGnTipcaact_esta->AsString(), "A");
    // A TDateTime counts in days, so 1.0 / 24 is one hour: the stamp must be less than an hour
    // old.
    EXPECT_LT(qv::TDateTime::Now().Value() - dtm.QryGnTipcaact_hora->AsDateTime().Value(),
              1.0 / 24);
    dtm.QryGnTipca->Cancel();
}

// The next code is the highest one plus one. With 1, 2 and 5 stored it is 6, not the free 3; once
// 5 is deleted the highest is 2 and the result is 3.
TEST_P(ModuloDeDatos, LosHuecosNoSeLlenanYElCodigoMasAltoSeDaOtraVezTrasBorrarse) {
    AbrirTipos();
    NuevoTipo("UNO");
    NuevoTipo("DOS");
    NuevoTipo("CINCO", 5);
    EXPECT_EQ(dtm.CalcularConsecutivoTipc(), 6);
    // Delete acts on the current record, so the cursor must be on code 5 first.
    ASSERT_TRUE(dtm.QryGnTipca->Locate("cod_tipc", qv::Variant(5)));
    dtm.QryGnTipca->Delete();
    EXPECT_EQ(dtm.CalcularConsecutivoTipc(), 3);
}

TEST_P(ModuloDeDatos, ElLimiteDeCodigosDaSuMensajeYNoAnadeRegistro) {
    AbrirTipos();
    // Starts one below the limit: 32766 + 1 gives 32767, which is still accepted, and only the
    // following insert would need 32768 and is refused.
    NuevoTipo("PENULTIMO", 32766);
    EXPECT_EQ(dtm.CalcularConsecutivoTipc(), 32767);
    NuevoTipo("ULTIMO");
    EXPECT_EQ(dtm.QryGnTipcacod_tipc->AsInteger(), 32767);
    const int antes = dtm.QryGnTipca->RecordCount();
    try {
        dtm.QryGnTipca->Insert();
        FAIL() << "insertó";
    } catch (const qv::Exception& e) {
        EXPECT_EQ(e.Message(), "Consecutivo para Tipo de Calendario no puede ser mayor a 32767");
    }
    // The error is raised while the new record is being prepared. The dataset must drop that
    // record and return to browsing on the last good one, not stay in insert state.
    EXPECT_EQ(dtm.QryGnTipca->State(), qv::dsBrowse);
    EXPECT_EQ(dtm.QryGnTipca->RecordCount(), antes);
    EXPECT_EQ(dtm.QryGnTipcanom_tipc->AsString(), "ULTIMO");
}

TEST_P(ModuloDeDatos, LasFamiliasSeNumeranAparte) {
    AbrirTipos();
    NuevoTipo("UNO");
    NuevoTipo("DOS");
    // The highest code is looked up within one family. BI already holds 1 and 2, yet the first BP
    // type gets 1 again.
    gStIniTipc = "BP";
    AbrirTipos();
    EXPECT_TRUE(dtm.QryGnTipca->IsEmpty());
    NuevoTipo("TEMPORADAS");
    EXPECT_EQ(dtm.QryGnTipcacod_tipc->AsInteger(), 1);
    EXPECT_EQ(dtm.QryGnTipcaini_tipc->AsString(), "BP");
}

TEST_P(ModuloDeDatos, LasFilasDeLaEmpresaCeroNuncaSeVen) {
    AbrirTipos();
    NuevoTipo("VISIBLE");
    servidor.Exec("insert into gn_empre values (0, 'Empresa cero')");
    // Links the test user to company 0 as well, so that the hidden row is kept out by the query's
    // own filter and not by a missing company link.
    servidor.Exec("insert into qgn_user_companies values ('PRUEBA', 0)");
    servidor.Exec("insert into gn_tipca (cod_empr, cod_tipc, ini_tipc, nom_tipc) values (0, 1, "
                  "'BI', 'OCULTO')");
    dtm.QryQBE->Open();
    ASSERT_EQ(dtm.QryQBE->RecordCount(), 1);
    EXPECT_EQ(dtm.QryQBEnom_tipc->AsString(), "VISIBLE");
    EXPECT_TRUE(dtm.QryQBE->Filtered());
    EXPECT_EQ(dtm.QryQBE->Filter(), "cod_empr > 0");
}

TEST_P(ModuloDeDatos, EditarTrasInsertarVuelveAMarcarComoModificado) {
    AbrirTipos();
    NuevoTipo("ANUAL");
    const qv::TDateTime alta = dtm.QryGnTipcaact_hora->AsDateTime();
    dtm.QryGnTipca->Edit();
    EXPECT_EQ(dtm.QryGnTipcaact_esta->AsString(), "M");
    EXPECT_EQ(dtm.QryGnTipcaact_usua->AsString(), "PRUEBA");
    // Greater or equal, because the edit may fall on the same clock reading as the insert.
    EXPECT_GE(dtm.QryGnTipcaact_hora->AsDateTime(), alta);
    dtm.QryGnTipca->Post();
    // Reopening proves that the M mark was stored on the server and not just set in the client's
    // record.
    dtm.QryGnTipca->Close();
    AbrirTipos();
    EXPECT_EQ(dtm.QryGnTipcaact_esta->AsString(), "M");
}

TEST_P(ModuloDeDatos, BorrarUnTipoQuitaAntesSusDias) {
    AbrirTipos();
    NuevoTipo("CON DIAS");
    NuevoTipo("SIN DIAS");
    // The day query has to be open before NuevoDia can insert into it. Code 1 is the type "CON
    // DIAS", the first one numbered in an empty table.
    AbrirConsultaConParametros(*dtm.QryGnCalen,
                               {qv::Variant(1), qv::Variant("BI"), qv::Variant(1)});
    NuevoDia(1, 1);
    NuevoDia(1, 2);
    EXPECT_EQ(dtm.QryGnCalenact_esta->AsString(), "A");
    ASSERT_EQ(DiasGuardados(1), 2);
    ASSERT_TRUE(dtm.QryGnTipca->Locate("cod_tipc", qv::Variant(1)));
    dtm.QryGnTipca->Delete();
    EXPECT_EQ(DiasGuardados(1), 0);
    ASSERT_TRUE(dtm.QryGnTipca->Locate("cod_tipc", qv::Variant(2)));
    dtm.QryGnTipca->Delete(); // no days: the statement removes nothing and succeeds
    dtm.QryGnTipca->Close();
    AbrirTipos();
    EXPECT_TRUE(dtm.QryGnTipca->IsEmpty());
}

TEST_P(ModuloDeDatos, SiLaSentenciaDeDiasFallaElTipoQuedaConElMensajeDelServidor) {
    AbrirTipos();
    NuevoTipo("QUEDA");
    // Replaces the module's day deletion with one that has no condition, which the server is
    // expected to refuse. The deletion of the type must then stop as well.
    dtm.QryBorrarCal->CommandText = "delete from gn_calen";
    try {
        dtm.QryGnTipca->Delete();
        FAIL() << "borró";
    } catch (const qv::Exception& e) {
        EXPECT_TRUE(e.Message().startsWith("Error borrando el registro en GN_CALEN "));
        // A message longer than the fixed prefix shows that the server's own text was appended to
        // it.
        EXPECT_GT(e.Message().size(), QString("Error borrando el registro en GN_CALEN ").size());
    }
    dtm.QryGnTipca->Close();
    // Read again from the server, since the client's view alone would not prove that the type
    // survived.
    AbrirTipos();
    EXPECT_EQ(dtm.QryGnTipca->RecordCount(), 1);
}

TEST_P(ModuloDeDatos, EditarUnDiaLoMarcaModificadoYElFiltroPuedeCambiar) {
    AbrirTipos();
    NuevoTipo("ANUAL");
    AbrirConsultaConParametros(*dtm.QryGnCalen,
                               {qv::Variant(1), qv::Variant("BI"), qv::Variant(1)});
    NuevoDia(1, 4);
    dtm.QryGnCalen->Edit();
    EXPECT_EQ(dtm.QryGnCalenact_esta->AsString(), "M");
    dtm.QryGnCalen->Post();
    // The only stored day is of kind F, so a filter on H leaves the view empty although the row
    // still exists.
    dtm.FiltrarGnCalen("tip_dias = 'H'");
    EXPECT_TRUE(dtm.QryGnCalen->IsEmpty());
    EXPECT_TRUE(dtm.QryGnCalen->Filtered());
}

TEST(DtmParametros, VerificarYAsignarParametros) {
    TDtmGnCalen dtm;
    LimpiarValoresDeSesion();
    LimpiarParametrosDGnCalen();
    // With no parameter list the defaults BI, QGnCalen and Calendarios are expected.
    gSlParams.reset();
    dtm.VerificarYAsignarParametros();
    EXPECT_EQ(gStIniTipc, "BI");
    EXPECT_EQ(gStCodiProg, "QGnCalen");
    EXPECT_EQ(gStTituProg, "Calendarios");
    gSlParams = QStringList{"BP", "QGnTempo", "Calendario de temporadas", "AND x"};
    dtm.VerificarYAsignarParametros();
    EXPECT_EQ(gStIniTipc, "BP");
    EXPECT_EQ(gStTituProg, "Calendario de temporadas");
    // A list of two entries is too short to be taken. The values of the four-entry list before it
    // stay, so this step depends on the previous one having run.
    gSlParams = QStringList{"BI", "QGnCalen"};
    dtm.VerificarYAsignarParametros();
    EXPECT_EQ(gStIniTipc, "BP");
    EXPECT_EQ(gStCodiProg, "QGnTempo");
    LimpiarParametrosDGnCalen();
    EXPECT_TRUE(gStIniTipc.isEmpty());
    LimpiarValoresDeSesion();
}

// A month of days opened through the HTTP transport against the server running on a free port.
TEST_P(ModuloDeDatos, ElMesSeAbrePorHttp) {
    AbrirTipos();
    NuevoTipo("ANUAL");
    AbrirConsultaConParametros(*dtm.QryGnCalen,
                               {qv::Variant(1), qv::Variant("BI"), qv::Variant(1)});
    // The first and the last day of May are stored so that the count of 2 further down holds only
    // if both ends of the date range are included.
    NuevoDia(1, 1);
    NuevoDia(1, 31);
    dtm.QryGnCalen->Close();

    qgn::server::ServerConfig config;
    config.databases["calendario"] = servidor.Dsn();
    auto app = qgn::server::Application::Open(config);
    qgn::server::HttpOptions options;
    // Port 0 lets the system pick a free port, so the address can be built from front.Port() only
    // once Start has run.
    options.port = 0;
    qgn::server::HttpFront front(*app, options);
    front.Start();
    SDCOMConnection http;
    SConnectionSettings s = qv::testing::LocalSettings(servidor);
    s.protocol = "http";
    s.server = QStringLiteral("127.0.0.1:%1").arg(front.Port());
    http.SetSettings(s);
    // From here on the module's queries travel through the HTTP connection; the rows above were
    // written through the local one.
    dtm.SetRemoteServer(&http);

    SClientDataSet& mes = *dtm.QryGnCalenMes;
    mes.Params().ParamByName("PSM_COD_EMPR").SetAsSmallInt(1);
    mes.Params().ParamByName("PST_INI_TIPC").SetAsString("BI");
    mes.Params().ParamByName("PSM_COD_TIPC").SetAsSmallInt(1);
    mes.Params().ParamByName("PDT_FEC_INIC").SetAsDateTime(qv::TDateTime::EncodeDate(2026, 5, 1));
    mes.Params().ParamByName("PDT_FEC_FINA").SetAsDateTime(qv::TDateTime::EncodeDate(2026, 5, 31));
    mes.Open();
    ASSERT_EQ(mes.RecordCount(), 2);
    EXPECT_EQ(dtm.QryGnCalenMesfec_cale->AsDateTime(), qv::TDateTime::EncodeDate(2026, 5, 1));
    EXPECT_EQ(dtm.QryGnCalenMestip_dias->AsString(), "F");
    EXPECT_TRUE(dtm.QryGnCalenMesfec_cale->Required());
    EXPECT_FALSE(dtm.QryGnCalenMesCAS_CONT->Required());
    // Shut down from the user towards the provider: first the dataset, then its connection, then
    // the server that answers it.
    mes.Close();
    http.Close();
    front.Stop();
}

INSTANTIATE_TEST_SUITE_P(Motores, ModuloDeDatos,
                         ::testing::Values(qv::testing::Engine::Sqlite,
                                           qv::testing::Engine::Postgres),
                         qv::testing::EngineParamName);
