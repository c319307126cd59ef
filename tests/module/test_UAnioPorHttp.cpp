// The year window over http, through a proxy on 127.0.0.1 that counts what the module asks the
// qgncalen-server: a year is one ranged request of days, whichever year the spin moves to, and a
// year with holidays one more for their names.
#include "ServerProcess.h"
#include "test_UGnCalenFixture.h"

#include "module/UAnio.h"
#include <QDir>
#include <atomic>
#include <httplib.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using qv::testing::ServerProcess;

// Passes every request on to the server unchanged and keeps the paths it saw.
class TProxyContador {
public:
    // One handler serves all the routes. It runs on the threads of the http server while the test
    // reads the list from its own, which is why m_rutas is touched only under the mutex.
    explicit TProxyContador(int pInDestino) : m_destino(pInDestino) {
        const auto reenviar = [this](const httplib::Request& pPeticion,
                                     httplib::Response& pRespuesta) {
            {
                // The inner block frees the mutex before the request is forwarded, so TomarRutas
                // never waits for the server. The path is noted first, so a request that then
                // fails is counted too.
                std::lock_guard<std::mutex> cerrojo(m_mutex);
                m_rutas.push_back(pPeticion.method + " " + pPeticion.path);
            }
            httplib::Client cliente("127.0.0.1", m_destino);
            httplib::Headers cabeceras;
            for (const auto& [nombre, valor] : pPeticion.headers) {
                // Just these two headers are carried over; Host and Content-Length belong to each
                // connection, and the client writes its own.
                if (nombre == "Authorization" || nombre == "X-Forwarded-For") {
                    cabeceras.emplace(nombre, valor);
                }
            }
            httplib::Result r =
                pPeticion.method == "GET" ? cliente.Get(pPeticion.path, cabeceras)
                : pPeticion.method == "DELETE"
                    ? cliente.Delete(pPeticion.path, cabeceras, pPeticion.body, "application/json")
                    : cliente.Post(pPeticion.path, cabeceras, pPeticion.body, "application/json");
            // Without an answer from the server there is no response to read, so the module gets a
            // 502, as from a gateway.
            if (!r) {
                pRespuesta.status = 502;
                return;
            }
            pRespuesta.status = r->status;
            pRespuesta.set_content(r->body, "application/json");
        };
        // The handler sends whatever is neither GET nor DELETE as a POST, so another method needs
        // a route here and a branch there.
        m_servidor.Get(R"(/.*)", reenviar);
        m_servidor.Post(R"(/.*)", reenviar);
        m_servidor.Delete(R"(/.*)", reenviar);
        // The system picks a free port, so tests running side by side do not collide.
        m_puerto = m_servidor.bind_to_any_port("127.0.0.1");
        // Bound means listening: requests wait in the backlog until the thread accepts them.
        m_hilo = std::thread([this] { m_servidor.listen_after_bind(); });
    }
    ~TProxyContador() {
        // Stopping makes listen_after_bind return; only then can the join finish, and destroying a
        // thread that was not joined would end the process.
        m_servidor.stop();
        m_hilo.join();
    }

    int Puerto() const { return m_puerto; }
    std::vector<std::string> TomarRutas() {
        std::lock_guard<std::mutex> cerrojo(m_mutex);
        // Takes and empties the list in one step, so each call gives the requests seen since the
        // previous one.
        return std::exchange(m_rutas, {});
    }

private:
    int m_destino;
    int m_puerto = 0;
    httplib::Server m_servidor;
    std::thread m_hilo;
    std::mutex m_mutex;
    std::vector<std::string> m_rutas;
};

class AnioPorHttp : public TFormaDePrueba {
protected:
    void SetUp() override {
        // The server opens the fixture's own database, so rows added through base are visible to
        // it without passing through the proxy.
        m_servidor = std::make_unique<ServerProcess>(
            qv::testing::ServerExe(), base.Dsn(),
            QDir::temp().filePath("qv-anio-http.log").toStdString());
        ASSERT_GE(m_servidor->Start(), 0) << "the server did not answer";
        m_proxy = std::make_unique<TProxyContador>(m_servidor->Port());
    }

    void CargarPorHttp() {
        CargarCon(QStringLiteral("http"), QStringLiteral("127.0.0.1:%1").arg(m_proxy->Puerto()));
    }

    void TearDown() override {
        // Unloads from the client inwards: the module first, then the proxy, then the server, so
        // that none loses the side it talks to while in use.
        Descargar();
        m_proxy.reset();
        m_servidor.reset();
    }

    std::unique_ptr<ServerProcess> m_servidor;
    std::unique_ptr<TProxyContador> m_proxy;
};

TEST_F(AnioPorHttp, CadaAnioEsUnaSolaPeticionDeDias) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    // March is stored whole, so opening the window has no pending day to save.
    base.AddMonth(1, "BI", 1, 2024, 3);
    base.AddDay(1, "BI", 1, "2025-06-02", "F", "N");
    CargarPorHttp();
    ElegirTipo(1);
    IrA(2024, 3, 12);
    ASSERT_FALSE(gArregloDeDias[12].Modificado);
    m_proxy->TomarRutas();

    const std::vector<std::string> unaLectura = {"POST /v1/workdays/days"};
    // A year with holidays also reads their names, once.
    const std::vector<std::string> conNombres = {"POST /v1/workdays/days",
                                                 "POST /v1/dayfiles/export"};
    std::vector<std::string> alAbrir;
    std::vector<std::string> alGirar;
    dialogos.alMostrarForma = [&](qv::TForm& f) {
        auto& anio = dynamic_cast<TFrmAnio&>(f);
        alAbrir = m_proxy->TomarRutas();
        EXPECT_EQ(anio.Pagina().Anio.total.stored, 31);
        anio.SpnEdtAnio->SetValue(2025);
        alGirar = m_proxy->TomarRutas();
        EXPECT_EQ(anio.Pagina().Anio.total.festivos, 1);
        EXPECT_EQ(anio.Pagina().Anio.Day(6, 2).kind, qv::calendar::DayKind::Festivo);
    };
    QTest::mouseClick(F().BtnAnio, Qt::LeftButton);
    EXPECT_TRUE(dialogos.Textos(qv::TDialogRequest::Kind::Error).empty());
    EXPECT_EQ(alAbrir, unaLectura);
    EXPECT_EQ(alGirar, conNombres);
    EXPECT_TRUE(m_proxy->TomarRutas().empty()) << "closing reads and writes nothing";
    dialogos.alMostrarForma = nullptr;
}

} // namespace
