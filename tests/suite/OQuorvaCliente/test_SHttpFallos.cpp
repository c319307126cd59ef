// Each way a connection to the server can fail reads differently, in Spanish, with what to do:
// real servers on 127.0.0.1, plain and TLS, with certificates the test makes.
#include "ClientTestSupport.h"

#include <QTemporaryDir>

#include "server/core/Application.h"
#include "server/http/HttpFront.h"
#include <QProcess>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A self-signed certificate for the given name, made with the openssl tool.
bool CrearCertificado(const QString& carpeta, const QString& nombre, const QString& alternativo,
                      QString& cert, QString& clave) {
    // Both paths are set before openssl runs, so the caller's strings change even when the call
    // returns false.
    cert = carpeta + "/" + nombre + ".crt";
    clave = carpeta + "/" + nombre + ".key";
    QProcess openssl;
    // -nodes leaves the key without a passphrase, so it can be loaded unattended. Being
    // self-signed, the certificate also serves as its own authority: the test hands the same .crt
    // to the client as caFile.
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", clave,
                              "-out", cert, "-days", "2", "-subj", "/CN=" + nombre, "-addext",
                              "subjectAltName=" + alternativo});
    // The wait gives up after 60 s, and also returns false if openssl could not start; the exit
    // code is read only once the process has ended.
    return openssl.waitForFinished(60000) && openssl.exitCode() == 0;
}

// A port that was free a moment ago and has nobody listening now.
int PuertoSinNadie() {
    // The socket is bound but never put to listen, so once it is closed a connection to that port
    // is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    int port = 0;
    // sin_port is still 0 here, which lets the system pick a free port; getsockname then tells
    // which one it was.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    // Stays 0 if bind or getsockname failed, which the caller must check before using it.
    return port;
}

// Holds one Application over a SQLite database; the test puts several fronts on it that differ in
// their certificate.
class FallosDeConexion : public ::testing::Test {
protected:
    void SetUp() override {
        qgn::server::ServerConfig config;
        config.databases["calendario"] = servidor.Dsn();
        app = qgn::server::Application::Open(config);
        ASSERT_TRUE(CrearCertificado(carpeta.path(), "127.0.0.1", "IP:127.0.0.1", cert, clave));
        ASSERT_TRUE(CrearCertificado(carpeta.path(), "otro.example", "DNS:otro.example", otroCert,
                                     otraClave));
    }

    // Needs the app opened in SetUp. The caller owns the front, and as a local of the test body it
    // is destroyed before the fixture's app.
    std::unique_ptr<qgn::server::HttpFront> Frente(const QString& certificado,
                                                   const QString& suClave) {
        qgn::server::HttpOptions options;
        // Port 0 leaves the choice to the system, so the fronts do not collide; the real number
        // comes from Port() after Start.
        options.port = 0;
        options.keepAliveSeconds = 1;
        options.tlsCert = certificado.toStdString();
        options.tlsKey = suClave.toStdString();
        auto front = std::make_unique<qgn::server::HttpFront>(*app, options);
        front->Start();
        return front;
    }

    // The message of a login that fails, or empty when it logs in.
    QString Fallo(const QString& protocolo, int puerto, const QString& autoridad = {}) {
        SConnectionSettings s = qv::testing::LocalSettings(servidor);
        s.protocol = protocolo;
        s.server = QStringLiteral("127.0.0.1:%1").arg(puerto);
        s.caFile = autoridad;
        SDCOMConnection conexion;
        conexion.SetSettings(s);
        // Only qv::Exception becomes text; an exception of another type leaves this method and
        // fails the test.
        try {
            conexion.Open();
        } catch (const qv::Exception& e) {
            return e.Message();
        }
        return {};
    }

    // Declared before app because members are destroyed in reverse order: the application goes
    // away before the database it opened.
    qv::testing::TestDatabase servidor{qv::testing::Engine::Sqlite, qv::testing::Seed::ClientUsers};
    std::unique_ptr<qgn::server::Application> app;
    QTemporaryDir carpeta;
    QString cert, clave, otroCert, otraClave;
};

TEST_F(FallosDeConexion, CadaCausaDiceLoQuePasoYQueHacer) {
    auto plano = Frente({}, {});
    auto seguro = Frente(cert, clave);
    auto ajeno = Frente(otroCert, otraClave);
    const int cerrado = PuertoSinNadie();
    ASSERT_GT(cerrado, 0);
    struct Caso {
        const char* que;
        QString protocolo;
        int puerto;
        QString autoridad;
        const char* dice;
    };
    // The two certificate rows differ in what the client trusts. With no authority, seguro's
    // certificate is unknown; with otroCert as authority, ajeno's is trusted but names
    // otro.example while the client connects to 127.0.0.1. The last row names a file that is never
    // created.
    const std::vector<Caso> casos = {
        {"nadie escucha", "http", cerrado, {}, "rechazó la conexión"},
        {"https a un puerto sin TLS", "https", plano->Port(), cert, "use el protocolo http"},
        {"http a un puerto con TLS", "http", seguro->Port(), {}, "use el protocolo https"},
        {"certificado desconocido", "https", seguro->Port(), {}, "no es de confianza"},
        {"certificado de otro nombre", "https", ajeno->Port(), otroCert,
         "no corresponde a ese nombre"},
        {"autoridad ilegible", "https", seguro->Port(), carpeta.path() + "/no-esta.crt",
         "--ca-file"},
    };
    for (const Caso& caso : casos) {
        const QString mensaje = Fallo(caso.protocolo, caso.puerto, caso.autoridad);
        EXPECT_TRUE(mensaje.contains(QString::fromUtf8(caso.dice)))
            << caso.que << ": " << mensaje.toStdString();
    }
    // With the right authority the same server lets the user in.
    EXPECT_EQ(Fallo("https", seguro->Port(), cert), QString());
    // Shows that the plain front and the user work, so the failures above come from what each row
    // changes.
    EXPECT_EQ(Fallo("http", plano->Port()), QString());
}

// The local protocol opens the database in this process: what the driver says stays out of the
// message, and so does a password in the DSN.
TEST(FallosLocales, NiTextoDelControladorNiContrasenaEnElMensaje) {
    QTemporaryDir carpeta;
    struct Caso {
        const char* que;
        QString dsn;
        const char* dice;
    };
    // No server is needed: host= points to an empty folder, where libpq finds no socket; the
    // second path has missing parent folders; the third scheme lacks its final l.
    const std::vector<Caso> casos = {
        {"PostgreSQL que no responde",
         QStringLiteral("postgresql://u:S3cr3tPW@/calen?host=%1").arg(carpeta.path()),
         "no responde"},
        {"archivo en una carpeta que no existe", carpeta.path() + "/no/esta/base.db",
         "No existe la base de datos"},
        {"esquema mal escrito", QStringLiteral("postgresq://u:S3cr3tPW@h/calen"), "desconocido"},
    };
    for (const Caso& caso : casos) {
        SConnectionSettings s;
        s.protocol = "local";
        s.alias = "calendario";
        s.server = caso.dsn;
        s.user = "PRUEBA";
        s.password = "clave-de-prueba-larga";
        SDCOMConnection conexion;
        conexion.SetSettings(s);
        // Stays empty if Open does not throw, and the check for the expected fragment then fails.
        QString mensaje;
        try {
            conexion.Open();
        } catch (const qv::Exception& e) {
            mensaje = e.Message();
        }
        EXPECT_TRUE(mensaje.contains(QString::fromUtf8(caso.dice)))
            << caso.que << ": " << mensaje.toStdString();
        // The password and pieces of raw English driver text, looked for in all three messages.
        for (const char* crudo :
             {"S3cr3tPW", "(Connection)", "unable to open", "could not", "connection to server"}) {
            EXPECT_FALSE(mensaje.contains(QString::fromUtf8(crudo)))
                << caso.que << ": " << mensaje.toStdString();
        }
    }
}

} // namespace
