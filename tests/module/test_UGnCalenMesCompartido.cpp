// Two users on one month that was never saved, each engine behind a qgncalen-server process:
// user A works in the form over http, user B writes through the protocol as another session.
// B stores the month's defaults (and a day of its own) while A has the month open and changes a
// day; whichever way A saves ("&Guardar", a month move, a type switch, a company switch) A's
// change is stored as an edit of B's row, the days A never touched keep what B stored, no error
// is shown, the client dataset is left browsing and the editor goes on with pictures.
#include "PgCluster.h"
#include "ServerProcess.h"
#include "server/core/Admin.h"
#include "test_UGnCalenFixture.h"

#include "suite/OQuorvaCliente/SDCOMConnection.h"
#include <QDir>
#include <QToolButton>
#include <functional>

namespace {

using nlohmann::json;
using qv::testing::ServerProcess;

// The other user: a session of its own on the same server, writing as a client does.
class SesionB {
public:
    static constexpr const char* kUsuario = "BETA";

    explicit SesionB(int pInPuerto) {
        SConnectionSettings s;
        s.protocol = QStringLiteral("http");
        s.alias = QStringLiteral("calendario");
        s.server = QStringLiteral("127.0.0.1:%1").arg(pInPuerto);
        s.user = QString::fromLatin1(kUsuario);
        s.password = QString::fromLatin1(qv::testing::TestDatabase::kClientPassword);
        m_cnx.SetSettings(s);
    }

    void AgregarTipo(int pInEmpresa, int pInTipo, const std::string& pStNombre) {
        Aplicar("DtsPGnTipca", {{"op", "insert"},
                                {"values",
                                 {{"cod_empr", pInEmpresa},
                                  {"cod_tipc", pInTipo},
                                  {"ini_tipc", "BI"},
                                  {"nom_tipc", pStNombre},
                                  {"act_usua", kUsuario},
                                  {"act_hora", "2020-01-01T00:00:00"},
                                  {"act_esta", "A"}}}});
    }

    void BorrarTipo(int pInEmpresa, int pInTipo) {
        Aplicar("DtsPGnTipca",
                {{"op", "delete"},
                 {"key", {{"cod_empr", pInEmpresa}, {"cod_tipc", pInTipo}, {"ini_tipc", "BI"}}}});
    }

    // B looks at a month that was never saved and leaves it: its weekday defaults are stored,
    // up to day pInHasta, with one day of B's own choosing.
    void GuardarMes(int pInEmpresa, int pInTipo, int pInAnio, int pInMes, int pInDiaPropio,
                    int pInHasta = 31) {
        const QDate primero(pInAnio, pInMes, 1);
        for (int d = 1; d <= std::min(pInHasta, primero.daysInMonth()); ++d) {
            const QDate fecha(pInAnio, pInMes, d);
            const bool domingo = fecha.dayOfWeek() == 7;
            std::string tipo = domingo ? "D" : "H";
            std::string laborable = domingo || fecha.dayOfWeek() == 6 ? "N" : "S";
            if (d == pInDiaPropio) {
                tipo = "F";
                laborable = "N";
            }
            Aplicar("DtsPGnCalen", {{"op", "insert"},
                                    {"values",
                                     {{"cod_empr", pInEmpresa},
                                      {"cod_tipc", pInTipo},
                                      {"ini_tipc", "BI"},
                                      {"fec_cale", fecha.toString(Qt::ISODate).toStdString()},
                                      {"tip_dias", tipo},
                                      {"ind_labo", laborable},
                                      {"act_usua", kUsuario},
                                      {"act_hora", "2020-01-01T00:00:00"},
                                      {"act_esta", "A"}}}});
        }
    }

    // The stored days of a type inside one month, read through the server.
    qv::testing::StoredDays Dias(int pInEmpresa, int pInTipo, int pInAnio, int pInMes) {
        const json reply =
            m_cnx.Call("POST", "/v1/providers/DtsPGnCalen/records",
                       {{"params",
                         {{{"name", "CODEMPR"}, {"type", "smallint"}, {"value", pInEmpresa}},
                          {{"name", "INITIPC"}, {"type", "string"}, {"value", "BI"}},
                          {{"name", "CODTIPC"}, {"type", "smallint"}, {"value", pInTipo}}}}});
        std::map<std::string, std::size_t> columna;
        for (std::size_t i = 0; i < reply["fields"].size(); ++i) {
            columna[reply["fields"][i]["name"].get<std::string>()] = i;
        }
        const auto texto = [&](const json& fila, const char* nombre) {
            return QString::fromStdString(fila[columna.at(nombre)].get<std::string>()).trimmed();
        };
        qv::testing::StoredDays dias;
        for (const json& fila : reply["rows"]) {
            const QDate fecha = QDate::fromString(texto(fila, "fec_cale").left(10), Qt::ISODate);
            if (fecha.year() == pInAnio && fecha.month() == pInMes) {
                dias[fecha] = {texto(fila, "tip_dias"), texto(fila, "ind_labo"),
                               texto(fila, "act_usua"), texto(fila, "act_esta")};
            }
        }
        return dias;
    }

private:
    void Aplicar(const std::string& pStProveedor, const json& pCambio) {
        m_cnx.Call("POST", "/v1/providers/" + pStProveedor + "/apply", pCambio);
    }

    SDCOMConnection m_cnx;
};

struct CasoDeGrabacion {
    const char* nombre;
    qv::testing::Engine motor;
    // How A's save is started; each ends with A's form on another month, type or company, or
    // on the same month read again.
    std::function<void(class GrabarMesCompartido&)> grabar;
};

void PrintTo(const CasoDeGrabacion& pCaso, std::ostream* pSalida) {
    *pSalida << pCaso.nombre;
}

class GrabarMesCompartido : public TFormaDePrueba,
                            public ::testing::WithParamInterface<CasoDeGrabacion> {
public:
    using TFormaDePrueba::ElegirTipo;
    using TFormaDePrueba::Guardar;
    void MoverMes() { QTest::mouseClick(F().SpnBtnMonth->UpButton(), Qt::LeftButton); }
    void ElegirEmpresa(int pInEmpresa) {
        const int indice = F().CodigosDeEmpresa().IndexOf(QString::number(pInEmpresa));
        ASSERT_GE(indice, 0) << "company " << pInEmpresa << " is not listed";
        ElegirEnCombo(*F().cmbEmpresa, indice);
        ASSERT_EQ(qv::Application().Tag, pInEmpresa);
    }

protected:
    void SetUp() override {
        if (GetParam().motor == qv::testing::Engine::Postgres) {
            QV_REQUIRE_PG();
        }
        m_compartida = std::make_unique<qv::testing::TestDatabase>(GetParam().motor,
                                                                   qv::testing::Seed::ClientUsers);
        m_dsn = m_compartida->Dsn();
        qgn::server::admin::AddUser(m_dsn, SesionB::kUsuario,
                                    qv::testing::TestDatabase::kClientPassword, false, {1, 2});
        m_servidor = std::make_unique<ServerProcess>(
            qv::testing::ServerExe(), m_dsn,
            QDir::temp().filePath("qv-grabar-compartido.log").toStdString());
        ASSERT_GE(m_servidor->Start(), 0) << "the server did not answer";
        m_b = std::make_unique<SesionB>(m_servidor->Port());
        m_b->AgregarTipo(1, 1, "GENERAL");
        m_b->AgregarTipo(1, 2, "SEGUNDO");
        m_b->AgregarTipo(2, 1, "OTRA EMPRESA");
    }

    void CargarPorHttp() {
        CargarCon(QStringLiteral("http"), QStringLiteral("127.0.0.1:%1").arg(m_servidor->Port()));
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(dialogos.Textos(qv::TDialogRequest::Kind::Error).empty());
    }

    // A shows March 2024 of type 1, never saved, and makes the 5th (a Tuesday) a holiday.
    void AMarcaElCinco() {
        CargarPorHttp();
        ElegirTipo(1);
        IrA(2024, 3, 1);
        ClicEnDia(5);
        MenuEnDia(5);
        ElegirDelMenu(F().MnItmFestivo);
        ASSERT_EQ(gArregloDeDias[5].TipoDia, "F");
        ASSERT_TRUE(gArregloDeDias[5].Modificado);
        dialogos.vistos.clear();
    }

    void EsperarEditorEnMarcha() {
        EXPECT_TRUE(dialogos.Textos(qv::TDialogRequest::Kind::Error).empty()) << PrimerError();
        EXPECT_EQ(DtmGnCalen->QryGnCalen->State(), qv::dsBrowse);
        // The editor goes on: another month is read and shown with its pictures.
        ElegirEmpresaSiHaceFalta();
        ElegirTipo(1);
        IrA(2024, 5, 1);
        IrA(2024, 3, 1);
        EXPECT_TRUE(dialogos.Textos(qv::TDialogRequest::Kind::Error).empty());
        for (int k = 1; k <= 31; ++k) {
            EXPECT_EQ(gArregloDeDias[k].Fecha.ToQDate(), QDate(2024, 3, k)) << k;
            EXPECT_FALSE(gArregloDeDias[k].Modificado) << "day " << k << " read back stored";
        }
        EXPECT_EQ(gArregloDeDias[5].TipoDia, "F");
        EXPECT_FALSE(
            ElegirBitmapDia(gArregloDeDias[5].TipoDia.front(), gArregloDeDias[5].Laborable.front())
                .Empty());
    }

    std::string PrimerError() {
        const auto errores = dialogos.Textos(qv::TDialogRequest::Kind::Error);
        return errores.empty() ? std::string() : errores.front().toStdString();
    }

    void ElegirEmpresaSiHaceFalta() {
        if (qv::Application().Tag != 1) {
            ElegirEmpresa(1);
        }
    }

    std::unique_ptr<qv::testing::TestDatabase> m_compartida;
    std::string m_dsn;
    std::unique_ptr<ServerProcess> m_servidor;
    std::unique_ptr<SesionB> m_b;
};

TEST_P(GrabarMesCompartido, ElCambioDeAGanaYLosDiasQueANoTocoQuedanComoLosGuardoB) {
    AMarcaElCinco();
    // B stores the whole month meanwhile, its own holiday on the 12th, a working 5th.
    m_b->GuardarMes(1, 1, 2024, 3, 12);

    GetParam().grabar(*this);
    const auto errores = dialogos.Textos(qv::TDialogRequest::Kind::Error);
    ASSERT_TRUE(errores.empty()) << PrimerError();
    EXPECT_EQ(DtmGnCalen->QryGnCalen->State(), qv::dsBrowse) << "no half-posted row is left";

    const qv::testing::StoredDays dias = m_b->Dias(1, 1, 2024, 3);
    ASSERT_EQ(dias.size(), 31u);
    EXPECT_EQ(dias.at(QDate(2024, 3, 5)).dayType, "F") << "A's change is stored over B's day";
    EXPECT_EQ(dias.at(QDate(2024, 3, 5)).user, qv::testing::TestDatabase::kClientUser);
    EXPECT_EQ(dias.at(QDate(2024, 3, 5)).state, "M") << "written as an edit";
    EXPECT_EQ(dias.at(QDate(2024, 3, 12)).dayType, "F") << "B's own day is not overwritten";
    for (int d = 1; d <= 31; ++d) {
        if (d != 5) {
            EXPECT_EQ(dias.at(QDate(2024, 3, d)).user, SesionB::kUsuario)
                << "day " << d << " that A never touched keeps B's row";
        }
    }
    EsperarEditorEnMarcha();
}

TEST_P(GrabarMesCompartido, BGuardaMedioMesYASoloAgregaLosDiasQueFaltan) {
    AMarcaElCinco();
    m_b->GuardarMes(1, 1, 2024, 3, 12, 15);

    GetParam().grabar(*this);
    ASSERT_TRUE(dialogos.Textos(qv::TDialogRequest::Kind::Error).empty()) << PrimerError();
    const qv::testing::StoredDays dias = m_b->Dias(1, 1, 2024, 3);
    ASSERT_EQ(dias.size(), 31u) << "each day once, none missing";
    EXPECT_EQ(dias.at(QDate(2024, 3, 5)).dayType, "F");
    EXPECT_EQ(dias.at(QDate(2024, 3, 12)).dayType, "F");
    for (int d = 1; d <= 31; ++d) {
        const qv::testing::StoredDay& fila = dias.at(QDate(2024, 3, d));
        const bool deB = d <= 15 && d != 5;
        EXPECT_EQ(fila.user, deB ? SesionB::kUsuario : qv::testing::TestDatabase::kClientUser) << d;
        if (d > 15) {
            EXPECT_EQ(fila.state, "A") << "day " << d << " was missing and is inserted";
        }
    }
    EsperarEditorEnMarcha();
}

TEST_P(GrabarMesCompartido, UnTipoBorradoEntretantoSeDiceYElEditorSigue) {
    AMarcaElCinco();
    m_b->BorrarTipo(1, 1);

    GetParam().grabar(*this);
    const auto errores = dialogos.Textos(qv::TDialogRequest::Kind::Error);
    ASSERT_EQ(errores.size(), 1u);
    std::printf("[ figures ] %s: \"%s\"\n", GetParam().nombre, errores[0].toStdString().c_str());
    EXPECT_TRUE(errores[0].contains(QStringLiteral("ya no existe")));
    EXPECT_EQ(DtmGnCalen->QryGnCalen->State(), qv::dsBrowse);
    EXPECT_TRUE(m_b->Dias(1, 1, 2024, 3).empty()) << "no day is left of a deleted type";

    // The user goes on with another type: its month is read, saved and read back.
    dialogos.vistos.clear();
    ElegirEmpresaSiHaceFalta();
    ElegirTipo(2);
    IrA(2024, 4, 2);
    ClicEnDia(2);
    MenuEnDia(2);
    ElegirDelMenu(F().MnItmFestivo);
    Guardar();
    EXPECT_TRUE(dialogos.Textos(qv::TDialogRequest::Kind::Error).empty()) << PrimerError();
    const qv::testing::StoredDays dias = m_b->Dias(1, 2, 2024, 4);
    ASSERT_EQ(dias.size(), 30u);
    EXPECT_EQ(dias.at(QDate(2024, 4, 2)).dayType, "F");
}

const auto kGuardar = [](GrabarMesCompartido& t) { t.Guardar(); };
const auto kMoverMes = [](GrabarMesCompartido& t) { t.MoverMes(); };
const auto kCambiarTipo = [](GrabarMesCompartido& t) { t.ElegirTipo(2); };
const auto kCambiarEmpresa = [](GrabarMesCompartido& t) { t.ElegirEmpresa(2); };

INSTANTIATE_TEST_SUITE_P(
    Casos, GrabarMesCompartido,
    ::testing::Values(
        CasoDeGrabacion{"SqliteGuardar", qv::testing::Engine::Sqlite, kGuardar},
        CasoDeGrabacion{"SqliteMoverMes", qv::testing::Engine::Sqlite, kMoverMes},
        CasoDeGrabacion{"SqliteCambiarTipo", qv::testing::Engine::Sqlite, kCambiarTipo},
        CasoDeGrabacion{"SqliteCambiarEmpresa", qv::testing::Engine::Sqlite, kCambiarEmpresa},
        CasoDeGrabacion{"PostgresGuardar", qv::testing::Engine::Postgres, kGuardar},
        CasoDeGrabacion{"PostgresMoverMes", qv::testing::Engine::Postgres, kMoverMes},
        CasoDeGrabacion{"PostgresCambiarTipo", qv::testing::Engine::Postgres, kCambiarTipo},
        CasoDeGrabacion{"PostgresCambiarEmpresa", qv::testing::Engine::Postgres, kCambiarEmpresa}),
    [](const auto& testCase) { return std::string(testCase.param.nombre); });

} // namespace
