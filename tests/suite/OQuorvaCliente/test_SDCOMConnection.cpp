/*
 * Drives SDCOMConnection, and the SClientDataSet that works through it, against a real server
 * core: in process with the local protocol, and over HTTP and HTTPS through a front on a free
 * port. The settings, taken from the session globals or given to SetSettings(), must be in place
 * before the first use, which logs in if the connection is closed. A dataset reads and writes
 * through the connection in its RemoteServer, so writes are checked with a second dataset that
 * reads them back from the server. Refusals by the server are expected as SServerError, bad
 * settings and failed transport as qv::Exception.
 */
#include "ClientTestSupport.h"
#include "server/core/Admin.h"

#include <QTemporaryDir>

#include "server/core/Application.h"
#include "server/http/HttpFront.h"
#include "suite/OQGnProceOP/Ugnproce.h"
#include "suite/OQuorvaCliente/Usclientdataset.h"
#include <QProcess>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

class Conexion : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the connection goes while its database still
    // exists.
    qv::testing::TestDatabase servidor{qv::testing::Engine::Sqlite, qv::testing::Seed::ClientUsers};
    SDCOMConnection conexion;
};

// Prepares a dataset on the types of one company with prefix BI and leaves it closed for the
// caller to open. The parameters are named as in the text but without the colon. RemoteServer is a
// plain pointer, so the connection must outlive the dataset's use of it.
SClientDataSet& Tipos(SClientDataSet& q, SDCOMConnection& c, std::int16_t empresa) {
    q.SetName("QryGnTipca");
    q.RemoteServer = &c;
    q.ProviderName = "DtsPGnTipca";
    q.CommandText = "select * from gn_tipca where cod_empr = :CODEMPR     and ini_tipc = :INITIPC";
    q.Params().CreateParam(qv::ftSmallint, "CODEMPR", qv::ptUnknown).SetAsSmallInt(empresa);
    q.Params().CreateParam(qv::ftString, "INITIPC", qv::ptUnknown).SetAsString("BI");
    return q;
}

} // namespace

TEST_F(Conexion, EntraUnaVezConLosValoresDeSesionYDaLaRespuestaDelIngreso) {
    LimpiarValoresDeSesion();
    gStProtocolo = "local";
    gStParSrv = QString::fromStdString(servidor.Dsn());
    gStAliasCnx = "calendario";
    // Typed in lower case on purpose: the login answer gives the user back as PRUEBA.
    gStParUsu = "prueba";
    gStParPas = qv::testing::TestDatabase::kClientPassword;
    conexion.Open();
    ASSERT_TRUE(conexion.Connected());
    EXPECT_EQ(conexion.LoginInfo().user, "PRUEBA");
    EXPECT_FALSE(conexion.LoginInfo().audit);
    ASSERT_EQ(conexion.LoginInfo().companies.size(), 2u);
    EXPECT_EQ(conexion.LoginInfo().companies[0].codEmpr, 1);
    const qv::Variant fecha = conexion.BuscarFechaServidor();
    EXPECT_EQ(fecha.Type(), qv::VarType::Date);
    // A TDateTime counts in days, so 1.0 / 24 allows the server's time to differ from the local
    // one by less than an hour.
    EXPECT_LT(std::abs(fecha.ToDouble() - qv::TDateTime::Now().Value()), 1.0 / 24);
    LimpiarValoresDeSesion();
}

TEST_F(Conexion, UnIngresoRechazadoLevantaElMensajeDelServidorYQuedaCerrada) {
    SConnectionSettings s = qv::testing::LocalSettings(servidor);
    s.password = "equivocada";
    conexion.SetSettings(s);
    try {
        conexion.Open();
        FAIL() << "abrió";
    } catch (const SServerError& e) {
        // 401 is the server's own refusal of the login, and the message must not repeat the
        // password that was tried.
        EXPECT_EQ(e.Status(), 401);
        EXPECT_FALSE(e.Message().isEmpty());
        EXPECT_FALSE(e.Message().contains("equivocada"));
    }
    EXPECT_FALSE(conexion.Connected());
}

TEST_F(Conexion, EjecutarSQLCorreUnaSentenciaConocidaYRechazaUnaDesconocida) {
    conexion.SetSettings(qv::testing::LocalSettings(servidor));
    // Starts with text in it, so that finding it empty after a success proves that the call clears
    // it.
    QString error = "sin tocar";
    // The statement comes first and its values follow in the order of the placeholders: 1 for
    // CODEMPR, BI for INITIPC and 1 for CODTIPC.
    const qv::VariantArray borrar = {
        qv::Variant("delete from gn_calen where cod_empr = :CODEMPR   and ini_tipc = :INITIPC   "
                    "and cod_tipc = :CODTIPC"),
        qv::Variant(1), qv::Variant("BI"), qv::Variant(1)};
    EXPECT_EQ(conexion.EjecutarSQL(borrar, {}, error), 1);
    EXPECT_TRUE(error.isEmpty());
    // Valid SQL, but not a statement the server knows, so it is refused. The caller sees this as a
    // result other than 1 and a text in error, not as an exception.
    const qv::VariantArray ajena = {qv::Variant("delete from gn_tipca"), qv::Variant(1)};
    EXPECT_NE(conexion.EjecutarSQL(ajena, {}, error), 1);
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(Conexion, UnaSesionCerradaEnElServidorLevantaYElSiguienteUsoEntraDeNuevo) {
    conexion.SetSettings(qv::testing::LocalSettings(servidor));
    conexion.Open();
    // Setting the password ends the user's open sessions even when it is the same password.
    // Keeping it the same lets the connection log in again later with the settings it already has.
    qgn::server::admin::SetPassword(servidor.Dsn(), qv::testing::TestDatabase::kClientUser,
                                    qv::testing::TestDatabase::kClientPassword);
    try {
        // The first call after that is not quietly retried: it raises the 401 and leaves the
        // connection closed. Only the next call logs in again.
        conexion.BuscarFechaServidor();
        FAIL() << "la sesión cerrada siguió valiendo";
    } catch (const SServerError& e) {
        EXPECT_EQ(e.Status(), 401);
    }
    EXPECT_FALSE(conexion.Connected());
    EXPECT_EQ(conexion.BuscarFechaServidor().Type(), qv::VarType::Date);
    EXPECT_TRUE(conexion.Connected());
}

TEST_F(Conexion, ProtocoloDesconocidoYServidorMalEscritoDanErroresClaros) {
    SConnectionSettings s = qv::testing::LocalSettings(servidor);
    s.protocol = "dcom";
    conexion.SetSettings(s);
    EXPECT_THROW(conexion.Open(), qv::Exception);
    // A failed Open() does not spoil the connection, so the same object takes new settings. This
    // time the protocol is known, but the server lacks its port.
    s.protocol = "http";
    s.server = "sin-puerto";
    conexion.SetSettings(s);
    EXPECT_THROW(conexion.Open(), qv::Exception);
}

TEST_F(Conexion, ElConjuntoGuardaCadaGrabacionYBorradoEnElServidor) {
    conexion.SetSettings(qv::testing::LocalSettings(servidor));
    SClientDataSet q;
    Tipos(q, conexion, 1);
    q.Open();
    EXPECT_TRUE(q.IsEmpty());
    q.Insert();
    q.FieldByName("cod_empr").SetAsInteger(1);
    q.FieldByName("cod_tipc").SetAsInteger(1);
    q.FieldByName("ini_tipc").SetAsString("BI");
    q.FieldByName("nom_tipc").SetAsString("ANUAL");
    q.FieldByName("act_usua").SetAsString("PRUEBA");
    q.FieldByName("act_hora").SetAsDateTime(qv::TDateTime::Now());
    q.FieldByName("act_esta").SetAsString("A");
    // Post() sends the row to the server by itself, with no later step to apply it.
    q.Post();

    // A second dataset has no share in the rows held by q, so what it finds has come from the
    // server.
    SClientDataSet otra;
    Tipos(otra, conexion, 1);
    otra.Open();
    ASSERT_EQ(otra.RecordCount(), 1);
    EXPECT_EQ(otra.FieldByName("nom_tipc").AsString(), "ANUAL");

    q.Edit();
    q.FieldByName("nom_tipc").SetAsString("MENSUAL");
    q.First(); // a changed row is posted before the cursor moves
    // An open dataset keeps the rows it has read, so it is closed and opened again to run the
    // query afresh.
    otra.Close();
    otra.Open();
    EXPECT_EQ(otra.FieldByName("nom_tipc").AsString(), "MENSUAL");

    // Like Post(), Delete() reaches the server at once, so the reopened dataset finds nothing.
    q.Delete();
    otra.Close();
    otra.Open();
    EXPECT_TRUE(otra.IsEmpty());
}

TEST_F(Conexion, UnaGrabacionRechazadaLevantaYConservaLaFila) {
    conexion.SetSettings(qv::testing::LocalSettings(servidor));
    SClientDataSet q;
    Tipos(q, conexion, 1);
    q.Open();
    q.Insert();
    q.FieldByName("cod_empr").SetAsInteger(1);
    q.FieldByName("cod_tipc").SetAsInteger(0); // outside 1..32767
    q.FieldByName("ini_tipc").SetAsString("BI");
    q.FieldByName("act_usua").SetAsString("PRUEBA");
    q.FieldByName("act_hora").SetAsDateTime(qv::TDateTime::Now());
    q.FieldByName("act_esta").SetAsString("A");
    EXPECT_THROW(q.Post(), SServerError);
    // The row stays in insert state after the refusal, so what was typed is not lost and can be
    // corrected and posted again. Cancel() is what discards it.
    EXPECT_EQ(q.State(), qv::dsInsert);
    q.Cancel();
    EXPECT_TRUE(q.IsEmpty());
}

TEST_F(Conexion, HttpLlegaAUnServidorEnMarchaYUnoPerdidoLevanta) {
    qgn::server::ServerConfig config;
    config.databases["calendario"] = servidor.Dsn();
    auto app = qgn::server::Application::Open(config);
    qgn::server::HttpOptions options;
    options.port = 0;
    options.keepAliveSeconds = 1; // the stop waits for the client's idle connection
    // Held by pointer so that the front can be destroyed halfway through the test while the
    // application and the connection live on.
    auto front = std::make_unique<qgn::server::HttpFront>(*app, options);
    front->Start();
    SConnectionSettings s = qv::testing::LocalSettings(servidor);
    s.protocol = "http";
    // The port is chosen by the system, so the address can be written only after Start().
    s.server = QStringLiteral("127.0.0.1:%1").arg(front->Port());
    conexion.SetSettings(s);
    SClientDataSet q;
    Tipos(q, conexion, 1);
    q.Open();
    EXPECT_TRUE(q.IsEmpty());
    // Closes the dataset but not the connection, which is still logged in when the server goes
    // away. The next Open() therefore meets the loss in the middle of a session.
    q.Close();
    front->Stop();
    front.reset();
    try {
        q.Open();
        FAIL() << "abrió sin servidor";
    } catch (const qv::Exception& e) {
        EXPECT_TRUE(e.Message().contains("rechazó la conexión")) << e.what();
    }
    EXPECT_FALSE(q.Active());
}

// A call that waits on the server (a change feed's wait) ends at once when another thread
// interrupts it, and the connection serves the next call as before.
TEST_F(Conexion, UnaLlamadaQueEsperaSeInterrumpeDesdeOtroHilo) {
    qgn::server::ServerConfig config;
    config.databases["calendario"] = servidor.Dsn();
    auto app = qgn::server::Application::Open(config);
    qgn::server::HttpOptions options;
    options.port = 0;
    qgn::server::HttpFront front(*app, options);
    front.Start();
    SConnectionSettings s = qv::testing::LocalSettings(servidor);
    s.protocol = "http";
    s.server = QStringLiteral("127.0.0.1:%1").arg(front.Port());
    conexion.SetSettings(s);
    // This first call also logs in, so the one in the other thread has only the wait ahead of it.
    // Asking for changes since this number leaves nothing to report, and the server holds the
    // answer.
    const long long last = conexion.Call("GET", "/v1/changes", nlohmann::json::object())["last"];
    // Written in the waiting thread and read in this one.
    std::atomic<bool> levanto{false};
    const auto inicio = std::chrono::steady_clock::now();
    std::thread espera([&] {
        try {
            conexion.Call("GET", "/v1/changes?since=" + std::to_string(last) + "&wait=30",
                          nlohmann::json::object());
        } catch (const qv::Exception&) {
            levanto = true;
        }
    });
    // Gives the other thread time to be waiting on the server before the interruption comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    conexion.Interrupt();
    espera.join();
    EXPECT_TRUE(levanto);
    // The limit lies well below the wait asked for, so a call that merely ran out its wait would
    // fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(5));
    // Nothing was written meanwhile, so the same number must come back, now over a connection that
    // was interrupted.
    EXPECT_EQ(conexion.Call("GET", "/v1/changes", nlohmann::json::object())["last"], last);
}

namespace {

// A self-signed certificate for 127.0.0.1, made with the openssl tool in the test's folder.
bool CrearCertificado(const QString& carpeta, QString& cert, QString& clave) {
    // Both paths are results for the caller and are set before the tool runs.
    cert = carpeta + "/servidor.crt";
    clave = carpeta + "/servidor.key";
    QProcess openssl;
    // The address is also given as a subjectAltName of type IP, because a client that checks a
    // numeric host looks for it there. The key has no passphrase, so the front can load it.
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", clave,
                              "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                              "subjectAltName=IP:127.0.0.1"});
    // Waits up to 60000 ms, one minute. It is also false when the tool cannot be started, so the
    // caller's assertion covers that case too.
    return openssl.waitForFinished(60000) && openssl.exitCode() == 0;
}

} // namespace

TEST_F(Conexion, HttpsConfiaEnLaAutoridadConfiguradaYRechazaUnaDesconocida) {
    QTemporaryDir carpeta;
    QString cert, clave;
    ASSERT_TRUE(CrearCertificado(carpeta.path(), cert, clave));
    qgn::server::ServerConfig config;
    config.databases["calendario"] = servidor.Dsn();
    auto app = qgn::server::Application::Open(config);
    qgn::server::HttpOptions options;
    options.port = 0;
    options.keepAliveSeconds = 1;
    options.tlsCert = cert.toStdString();
    options.tlsKey = clave.toStdString();
    qgn::server::HttpFront front(*app, options);
    front.Start();

    SConnectionSettings s = qv::testing::LocalSettings(servidor);
    s.protocol = "https";
    s.server = QStringLiteral("127.0.0.1:%1").arg(front.Port());
    // A connection of its own, so that this refusal leaves the fixture's connection unused for the
    // second half.
    SDCOMConnection desconocida;
    desconocida.SetSettings(s); // the system's authorities do not know this certificate
    try {
        desconocida.Open();
        FAIL() << "confió en un certificado desconocido";
    } catch (const qv::Exception& e) {
        EXPECT_TRUE(e.Message().contains("no es de confianza")) << e.what();
    }
    EXPECT_FALSE(desconocida.Connected());

    // The certificate signed itself, so naming it as the authority file is enough to make the same
    // server trusted.
    s.caFile = cert;
    conexion.SetSettings(s);
    conexion.Open();
    EXPECT_TRUE(conexion.Connected());
    EXPECT_EQ(conexion.BuscarFechaServidor().Type(), qv::VarType::Date);
    // Closed before the front stops, because the stop waits for a client's idle connection.
    conexion.Close();
    front.Stop();
}
