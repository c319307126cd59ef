// A write whose answer is lost, or answered 503, is sent once more with the same idempotency
// key: the client dataset then neither fails a save the server had stored nor stores it twice.
// A proxy on 127.0.0.1 between the client and a real server loses or refuses what each case
// says.
#include "ClientTestSupport.h"

#include "server/core/Application.h"
#include "server/http/HttpFront.h"
#include "suite/OQuorvaCliente/Usclientdataset.h"

#include <QSqlQuery>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// What the proxy does with one request.
enum class Paso { Pasar, PerderRespuesta, Responder503 };

// One HTTP message read from a socket: its head and a body of Content-Length bytes; empty when
// the peer closed first.
std::string LeerMensaje(int fd) {
    std::string text;
    char buffer[4096];
    std::size_t end = std::string::npos;
    while ((end = text.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return {};
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    std::size_t length = 0;
    std::string head = text.substr(0, end);
    for (char& c : head) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (const auto at = head.find("content-length:"); at != std::string::npos) {
        length = std::stoul(head.substr(at + 15));
    }
    while (text.size() < end + 4 + length) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return {};
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

void Escribir(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t put = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (put <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(put);
    }
}

int Conectar(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Passes requests to the server one by one, each on a connection of its own to it, and asks
// `paso` what to do with each; keeps the Idempotency-Key of every request it was sent.
class Proxy {
public:
    Proxy(int destino, std::function<Paso(const std::string&)> paso)
        : m_destino(destino), m_paso(std::move(paso)) {
        m_escucha = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        ::bind(m_escucha, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_escucha, 8);
        ::getsockname(m_escucha, reinterpret_cast<sockaddr*>(&addr), &size);
        m_puerto = ntohs(addr.sin_port);
        m_aceptar = std::thread([this] { Aceptar(); });
    }

    ~Proxy() {
        m_fin = true;
        ::shutdown(m_escucha, SHUT_RDWR);
        ::close(m_escucha);
        m_aceptar.join();
        for (std::thread& t : m_clientes) {
            t.join();
        }
    }

    int Puerto() const { return m_puerto; }

    std::vector<std::string> Claves() {
        std::lock_guard lock(m_mutex);
        return m_claves;
    }

private:
    void Aceptar() {
        while (!m_fin) {
            const int fd = ::accept(m_escucha, nullptr, nullptr);
            if (fd < 0) {
                return;
            }
            std::lock_guard lock(m_mutex);
            m_clientes.emplace_back([this, fd] { Atender(fd); });
        }
    }

    void Atender(int fd) {
        while (true) {
            const std::string pedido = LeerMensaje(fd);
            if (pedido.empty()) {
                break;
            }
            Anotar(pedido);
            const Paso paso = m_paso(pedido);
            if (paso == Paso::Responder503) {
                const std::string cuerpo =
                    R"({"error":{"code":"unavailable","message":"no disponible"}})";
                Escribir(fd, "HTTP/1.1 503 Service Unavailable\r\nContent-Type: "
                             "application/json\r\nContent-Length: " +
                                 std::to_string(cuerpo.size()) + "\r\n\r\n" + cuerpo);
                continue;
            }
            const int servidor = Conectar(m_destino);
            Escribir(servidor, pedido);
            const std::string respuesta = LeerMensaje(servidor);
            ::close(servidor);
            if (paso == Paso::PerderRespuesta || respuesta.empty()) {
                break;
            }
            Escribir(fd, respuesta);
        }
        ::close(fd);
    }

    void Anotar(const std::string& pedido) {
        const auto at = pedido.find("Idempotency-Key: ");
        std::lock_guard lock(m_mutex);
        m_claves.push_back(at == std::string::npos
                               ? std::string()
                               : pedido.substr(at + 17, pedido.find("\r\n", at) - at - 17));
    }

    int m_destino;
    std::function<Paso(const std::string&)> m_paso;
    int m_escucha = -1;
    int m_puerto = 0;
    std::atomic<bool> m_fin{false};
    std::thread m_aceptar;
    std::mutex m_mutex;
    std::vector<std::thread> m_clientes;
    std::vector<std::string> m_claves;
};

bool EsGrabacion(const std::string& pedido) {
    return pedido.rfind("POST /v1/providers/DtsPGnTipca/apply", 0) == 0;
}

class Reintentos : public ::testing::Test {
protected:
    void SetUp() override {
        qgn::server::ServerConfig config;
        config.databases["calendario"] = servidor.Dsn();
        app = qgn::server::Application::Open(config);
        qgn::server::HttpOptions options;
        options.port = 0;
        options.keepAliveSeconds = 1;
        front = std::make_unique<qgn::server::HttpFront>(*app, options);
        front->Start();
    }

    void TearDown() override { front->Stop(); }

    // Saves type `tipc` through the proxy with the client dataset; the exception's message, or
    // empty when the save went through.
    QString Grabar(Proxy& proxy, int tipc) {
        SConnectionSettings s = qv::testing::LocalSettings(servidor);
        s.protocol = "http";
        s.server = QStringLiteral("127.0.0.1:%1").arg(proxy.Puerto());
        SDCOMConnection conexion;
        conexion.SetSettings(s);
        SClientDataSet q;
        q.SetName("QryGnTipca");
        q.RemoteServer = &conexion;
        q.ProviderName = "DtsPGnTipca";
        q.CommandText =
            "select * from gn_tipca where cod_empr = :CODEMPR     and ini_tipc = :INITIPC";
        q.Params().CreateParam(qv::ftSmallint, "CODEMPR", qv::ptUnknown).SetAsSmallInt(1);
        q.Params().CreateParam(qv::ftString, "INITIPC", qv::ptUnknown).SetAsString("BI");
        try {
            q.Open();
            q.Insert();
            q.FieldByName("cod_empr").SetAsInteger(1);
            q.FieldByName("cod_tipc").SetAsInteger(tipc);
            q.FieldByName("ini_tipc").SetAsString("BI");
            q.FieldByName("nom_tipc").SetAsString("ANUAL");
            q.FieldByName("act_usua").SetAsString("PRUEBA");
            q.FieldByName("act_hora").SetAsDateTime(qv::TDateTime::Now());
            q.FieldByName("act_esta").SetAsString("A");
            q.Post();
        } catch (const qv::Exception& e) {
            return e.Message();
        }
        return {};
    }

    int Guardados(int tipc) {
        int count = 0;
        servidor.Query("select count(*) from gn_tipca where cod_empr = 1 and cod_tipc = ?",
                       [&](QSqlQuery& q) { count = q.next() ? q.value(0).toInt() : -1; }, {tipc});
        return count;
    }

    qv::testing::TestDatabase servidor{qv::testing::Engine::Sqlite, qv::testing::Seed::ClientUsers};
    std::unique_ptr<qgn::server::Application> app;
    std::unique_ptr<qgn::server::HttpFront> front;
};

TEST_F(Reintentos, UnaGrabacionSinRespuestaOCon503SeEnviaOtraVezConLaMismaClave) {
    struct Caso {
        const char* nombre;
        std::vector<Paso> grabaciones; // what the proxy does with each apply, in order
        bool guardada;                 // the save went through, with no message
        int envios;                    // applies the client sent
    };
    const Caso casos[] = {
        {"the answer of a stored write is lost", {Paso::PerderRespuesta}, true, 2},
        {"a 503 before the server saw it", {Paso::Responder503}, true, 2},
        {"lost twice: the second failure is real",
         {Paso::PerderRespuesta, Paso::PerderRespuesta},
         false,
         2},
        {"a 503 and then a lost answer", {Paso::Responder503, Paso::PerderRespuesta}, false, 2},
    };
    int tipc = 0;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        ++tipc;
        std::atomic<std::size_t> vistas{0};
        Proxy proxy(front->Port(), [&](const std::string& pedido) {
            if (!EsGrabacion(pedido)) {
                return Paso::Pasar;
            }
            const std::size_t n = vistas++;
            return n < caso.grabaciones.size() ? caso.grabaciones[n] : Paso::Pasar;
        });
        const QString fallo = Grabar(proxy, tipc);
        EXPECT_EQ(fallo.isEmpty(), caso.guardada) << fallo.toStdString();
        EXPECT_EQ(vistas.load(), static_cast<std::size_t>(caso.envios));
        // Stored exactly once whenever the server received it, whatever the client was told.
        const bool recibida = std::find(caso.grabaciones.begin(), caso.grabaciones.end(),
                                        Paso::PerderRespuesta) != caso.grabaciones.end() ||
                              caso.guardada;
        EXPECT_EQ(Guardados(tipc), recibida ? 1 : 0);
        std::vector<std::string> claves;
        std::vector<std::string> todas = proxy.Claves();
        for (const std::string& clave : todas) {
            if (!clave.empty()) {
                claves.push_back(clave);
            }
        }
        // Only the writes carry a key, and the write sent again carries the same one.
        ASSERT_EQ(claves.size(), static_cast<std::size_t>(caso.envios));
        EXPECT_EQ(claves[0], claves[1]);
        EXPECT_GE(claves[0].size(), 32u);
    }
}

// Two saves are two writes: each has a key of its own, so the second is not answered with the
// first's answer.
TEST_F(Reintentos, CadaGrabacionLlevaUnaClavePropia) {
    Proxy proxy(front->Port(), [](const std::string&) { return Paso::Pasar; });
    ASSERT_EQ(Grabar(proxy, 1).toStdString(), "");
    ASSERT_EQ(Grabar(proxy, 2).toStdString(), "");
    EXPECT_EQ(Guardados(1), 1);
    EXPECT_EQ(Guardados(2), 1);
    std::vector<std::string> claves;
    for (const std::string& clave : proxy.Claves()) {
        if (!clave.empty()) {
            claves.push_back(clave);
        }
    }
    ASSERT_EQ(claves.size(), 2u);
    EXPECT_NE(claves[0], claves[1]);
}

} // namespace
