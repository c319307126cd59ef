/*
 * Checks AbrirConsultaConParametros, which fills a dataset's parameters by position from a list of
 * values, opens the dataset when needed and leaves it on its first record. The fixture joins a
 * local SQLite server, a connection and a client dataset, and counts openings in aperturas, so a
 * test can tell a real reopening from a call that kept the open data. The expected counts are
 * running totals over the calls of one test. The conversion cases use datasets with no server,
 * where the opening fails and the assigned parameter can be read alone.
 */
#include "ClientTestSupport.h"

#include "module/UtilQuorva/UtilQuorva.h"

namespace {

// Counts the round trips to the server through the dataset's after-open event.
class Apertura : public ::testing::Test {
protected:
    // The parameters are created in the order in which the tests list their values: CODEMPR,
    // INITIPC, CODTIPC. Their direction is ptUnknown, which lets the query open with some of them
    // unassigned; ptInput would stop it.
    void SetUp() override {
        conexion.SetSettings(qv::testing::LocalSettings(servidor));
        q.SetName("QryGnCalen");
        q.RemoteServer = &conexion;
        q.ProviderName = "DtsPGnCalen";
        q.CommandText =
            "select * from gn_calen where cod_empr = :CODEMPR     and ini_tipc = :INITIPC     "
            "and cod_tipc = :CODTIPC order by fec_cale";
        q.Params().CreateParam(qv::ftSmallint, "CODEMPR", qv::ptUnknown);
        q.Params().CreateParam(qv::ftString, "INITIPC", qv::ptUnknown);
        q.Params().CreateParam(qv::ftSmallint, "CODTIPC", qv::ptUnknown);
        q.AfterOpen = [this](qv::TDataSet&) { ++aperturas; };
    }

    // Members are destroyed in reverse order, so the dataset goes before the connection it points
    // to, and the connection before the server.
    qv::testing::TestDatabase servidor{qv::testing::Engine::Sqlite, qv::testing::Seed::ClientUsers};
    SDCOMConnection conexion;
    SClientDataSet q;
    int aperturas = 0;
};

// Builds a 16-bit integer variant, where a plain int gives a 32-bit one. Tests need both, because
// the class of the value decides the type of a parameter declared as unknown.
qv::Variant Sm(int v) {
    return qv::Variant(static_cast<std::int16_t>(v));
}

} // namespace

TEST_F(Apertura, LosMismosValoresAbrenUnaVezYOtraClaseNumericaSolaNoReabre) {
    AbrirConsultaConParametros(q, {qv::Variant(1), qv::Variant("BI"), qv::Variant(1)});
    // The same values in other classes: 16-bit integers for 32-bit ones and a COM string for a
    // plain one. They count as equal, so the total stays at 1.
    AbrirConsultaConParametros(q, {Sm(1), qv::Variant::OleStr("BI"), Sm(1)});
    EXPECT_EQ(aperturas, 1);
    EXPECT_TRUE(q.Active());
    EXPECT_TRUE(q.IsEmpty()); // an open empty dataset stays without a current record
    EXPECT_EQ(q.RecNo(), 0);
    AbrirConsultaConParametros(q, {qv::Variant(2), qv::Variant("BI"), qv::Variant(1)});
    EXPECT_EQ(aperturas, 2);
}

// An empty list, a null and an unset variant each force a reopening, yet none of them is written
// to a parameter: after four openings the second still holds BI and the third 7.
TEST_F(Apertura, ListaVaciaValorNuloOVacioReabrenYConservanElValorAnterior) {
    AbrirConsultaConParametros(q, {qv::Variant(1), qv::Variant("BI"), qv::Variant(7)});
    AbrirConsultaConParametros(q, {});
    EXPECT_EQ(aperturas, 2);
    AbrirConsultaConParametros(q, {qv::Variant(1), qv::Variant::Null(), qv::Variant(7)});
    EXPECT_EQ(aperturas, 3);
    AbrirConsultaConParametros(q, {qv::Variant(1), qv::Variant("BI"), qv::Variant()});
    EXPECT_EQ(aperturas, 4);
    EXPECT_EQ(q.Params()[1].Value(), qv::Variant("BI"));
    EXPECT_EQ(q.Params()[2].Value(), qv::Variant(7));
}

TEST_F(Apertura, AsignaPorElTipoDeclaradoYLuegoPorLaClaseDelValor) {
    struct Caso {
        const char* nombre;
        qv::TFieldType declarado;
        qv::Variant valor;
        qv::TFieldType tipo;
        qv::Variant esperado;
    };
    // The first case cuts 70000 to 70000 - 65536 = 4464 without an error. With ftUnknown the class
    // of the value picks the resulting type.
    const Caso casos[] = {
        {"16-bit keeps the low 16 bits", qv::ftSmallint, qv::Variant(70000), qv::ftSmallint,
         Sm(4464)},
        {"16-bit from text", qv::ftSmallint, qv::Variant("12"), qv::ftSmallint, Sm(12)},
        {"16-bit unsigned goes 32-bit", qv::ftWord, Sm(5), qv::ftInteger, qv::Variant(5)},
        {"unknown takes a 16-bit value as 16-bit", qv::ftUnknown, Sm(-3), qv::ftSmallint, Sm(-3)},
        {"unknown takes a 32-bit value as 32-bit", qv::ftUnknown, qv::Variant(70000), qv::ftInteger,
         qv::Variant(70000)},
        {"unknown takes a byte as 32-bit", qv::ftUnknown, qv::Variant(std::uint8_t{9}),
         qv::ftInteger, qv::Variant(9)},
        {"unknown takes a date as date-time", qv::ftUnknown, qv::Variant(qv::TDateTime(46000.0)),
         qv::ftDateTime, qv::Variant(qv::TDateTime(46000.0))},
        {"fixed text takes a COM string as text", qv::ftFixedChar, qv::Variant::OleStr("BI"),
         qv::ftString, qv::Variant("BI")},
        {"boolean unconverted, typed by the value", qv::ftUnknown, qv::Variant(true), qv::ftBoolean,
         qv::Variant(true)},
        {"64-bit signed unconverted", qv::ftLargeint, qv::Variant(5000000000LL), qv::ftLargeint,
         qv::Variant(5000000000LL)},
    };
    // With no server to reach the opening fails, after the values were assigned: what the
    // parameter holds then is the assignment alone.
    for (const Caso& c : casos) {
        // Each case gets a new dataset, since an assignment can change the parameter's declared
        // type and would carry over to the next case.
        SClientDataSet d;
        d.SetName("QryTemporal");
        d.Params().CreateParam(c.declarado, "P", qv::ptUnknown);
        EXPECT_THROW(AbrirConsultaConParametros(d, {c.valor}), qv::EDatabaseError) << c.nombre;
        EXPECT_EQ(d.Params()[0].DataType(), c.tipo) << c.nombre;
        // Types are compared apart from values because variants of different integer widths can be
        // equal, as the 16-bit parameter and the 32-bit 4464 are in the next test.
        EXPECT_EQ(d.Params()[0].Value().Type(), c.esperado.Type()) << c.nombre;
        EXPECT_EQ(d.Params()[0].Value(), c.esperado) << c.nombre;
    }
}

TEST_F(Apertura, ElCorteADieciseisBitsLlegaAlServidor) {
    AbrirConsultaConParametros(q, {qv::Variant(1), qv::Variant("BI"), qv::Variant(70000)});
    EXPECT_EQ(q.Params().ParamByName("CODTIPC").Value(), qv::Variant(4464));
    EXPECT_TRUE(q.Active());
}

// Values are assigned before missing inputs are looked for. With three values for five input
// parameters the first three are stored, then the one at index 3 is reported, counted from 1, as
// parameter 4, and the dataset stays closed.
TEST_F(Apertura, UnParametroDeEntradaSinAsignarDetieneYUnaDireccionDesconocidaNo) {
    SClientDataSet mes;
    mes.SetName("QryGnCalenMes");
    mes.RemoteServer = &conexion;
    mes.ProviderName = "DtssPGnCalenMes";
    mes.Params().CreateParam(qv::ftSmallint, "PSM_COD_EMPR", qv::ptInput);
    mes.Params().CreateParam(qv::ftString, "PST_INI_TIPC", qv::ptInput);
    mes.Params().CreateParam(qv::ftSmallint, "PSM_COD_TIPC", qv::ptInput);
    mes.Params().CreateParam(qv::ftDateTime, "PDT_FEC_INIC", qv::ptInput);
    mes.Params().CreateParam(qv::ftDateTime, "PDT_FEC_FINA", qv::ptInput);
    try {
        AbrirConsultaConParametros(mes, {qv::Variant(1), qv::Variant("BI"), qv::Variant(1)});
        FAIL() << "abrió";
    } catch (const qv::Exception& e) {
        EXPECT_EQ(e.Message(), "No se ha asignado el parámetro 4 de la consulta QryGnCalenMes");
    }
    EXPECT_FALSE(mes.Active());
    EXPECT_EQ(mes.Params()[2].Value(), Sm(1));

    AbrirConsultaConParametros(q, {qv::Variant(1)});
    EXPECT_TRUE(q.Active());
    EXPECT_TRUE(q.Params()[2].IsNull());
}

TEST_F(Apertura, DejaElConjuntoDeDatosEnSuPrimerRegistro) {
    // The days belong to a calendar type; the server stores no day without one.
    servidor.Exec("insert into gn_tipca (cod_empr, cod_tipc, ini_tipc, nom_tipc, act_usua, "
                  "act_hora, act_esta) values (1, 1, 'BI', 'GENERAL', 'PRUEBA', "
                  "'2026-01-01 00:00:00', 'A')");
    AbrirConsultaConParametros(q, {qv::Variant(1), qv::Variant("BI"), qv::Variant(1)});
    // Inserted from day 3 down to day 1, so it takes the order by fec_cale to bring 1 March to the
    // front after the reopening.
    for (int dia : {3, 2, 1}) {
        q.Insert();
        q.FieldByName("cod_empr").SetAsInteger(1);
        q.FieldByName("cod_tipc").SetAsInteger(1);
        q.FieldByName("ini_tipc").SetAsString("BI");
        q.FieldByName("fec_cale").SetAsDateTime(qv::TDateTime::EncodeDate(2026, 3, dia));
        q.FieldByName("tip_dias").SetAsString("H");
        q.FieldByName("ind_labo").SetAsString("S");
        q.FieldByName("act_usua").SetAsString("PRUEBA");
        q.FieldByName("act_hora").SetAsDateTime(qv::TDateTime::Now());
        q.FieldByName("act_esta").SetAsString("A");
        q.Post();
    }
    // Closing makes the next call open again although its values are the same.
    q.Close();
    AbrirConsultaConParametros(q, {qv::Variant(1), qv::Variant("BI"), qv::Variant(1)});
    ASSERT_EQ(q.RecordCount(), 3);
    // Moves off the first record. The next call has the same values and does not reopen, so the
    // count stays at 2 and the call itself must go back to record 1.
    q.Last();
    AbrirConsultaConParametros(q, {qv::Variant(1), qv::Variant("BI"), qv::Variant(1)});
    EXPECT_EQ(aperturas, 2);
    EXPECT_EQ(q.RecNo(), 1);
    EXPECT_EQ(q.FieldByName("fec_cale").AsDateTime(), qv::TDateTime::EncodeDate(2026, 3, 1));
}
