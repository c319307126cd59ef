// The "http" and "https" protocols: one keep-alive connection to a qgncalen-server. Over https
// the server's certificate and host name are checked against the configured authority or, when
// none is configured, the system's.
#include "suite/OQuorvaCliente/STransport.h"

#include "toolkit/types/QvException.h"
#include <QString>
#include <csignal>
#include <ctime>
#include <httplib.h>
#include <netdb.h>
#include <openssl/x509.h>
#include <pthread.h>

namespace {

struct HostPort {
    std::string host;
    int port = 0;
};

HostPort ParseHostPort(const std::string& server) {
    const auto colon = server.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= server.size()) {
        throw qv::Exception(QStringLiteral("El servidor \"%1\" no tiene la forma máquina:puerto")
                                .arg(QString::fromStdString(server)));
    }
    std::string host = server.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    bool ok = false;
    const int port = QString::fromStdString(server.substr(colon + 1)).toInt(&ok);
    if (!ok || port < 1 || port > 65535) {
        throw qv::Exception(QStringLiteral("El puerto del servidor \"%1\" no es válido")
                                .arg(QString::fromStdString(server)));
    }
    return HostPort{host, port};
}

bool HostResolves(const std::string& host) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (found != nullptr) {
        ::freeaddrinfo(found);
    }
    return rc != EAI_NONAME && rc != EAI_NODATA && rc != EAI_FAIL;
}

// What failed, told apart and in the user's words, each with what to do about it; the
// library's name for the error follows in brackets for whoever reads a report.
QString DescribeFailure(httplib::Error error, long verifyResult, const HostPort& target,
                        const std::string& describe, bool tls) {
    const QString where = QString::fromStdString(describe);
    QString what;
    switch (error) {
    case httplib::Error::Connection:
        what = HostResolves(target.host)
                   ? QStringLiteral("No se pudo conectar con el servidor de aplicaciones %1: la "
                                    "máquina rechazó la conexión. Verifique que qgncalen-server "
                                    "esté en marcha y escuche en ese puerto.")
                   : QStringLiteral("No se encontró la máquina del servidor de aplicaciones %1. "
                                    "Revise el nombre en --server y la configuración de DNS.");
        break;
    case httplib::Error::ConnectionTimeout:
        what = QStringLiteral("El servidor de aplicaciones %1 no respondió a tiempo. Verifique "
                              "que la red llegue a esa máquina y que un cortafuegos no lo "
                              "impida.");
        break;
    case httplib::Error::SSLConnection:
        what = QStringLiteral("No se pudo establecer una conexión segura (TLS) con %1. Si el "
                              "servidor escucha sin TLS, use el protocolo http en lugar de "
                              "https.");
        break;
    case httplib::Error::SSLLoadingCerts:
        what = QStringLiteral("No se pudo leer la autoridad de certificación para %1. Revise "
                              "el archivo de --ca-file (o QUORVA_CA_FILE): debe existir y ser "
                              "PEM.");
        break;
    case httplib::Error::SSLServerVerification:
        if (verifyResult != X509_V_OK) {
            return QStringLiteral("El certificado del servidor %1 no es de confianza (%2). "
                                  "Indique la autoridad que lo firmó con --ca-file.")
                .arg(where, QString::fromUtf8(X509_verify_cert_error_string(verifyResult)));
        }
        return QStringLiteral("El certificado del servidor %1 no corresponde a ese nombre. Use "
                              "en --server el nombre que figura en el certificado.")
            .arg(where);
    // A TLS server drops a plain request at its first bytes, while it is written or read.
    case httplib::Error::Read:
    case httplib::Error::Write:
        what = tls ? QStringLiteral("Se perdió la comunicación con el servidor de aplicaciones "
                                    "%1: cerró la conexión sin responder. Verifique que siga en "
                                    "marcha.")
                   : QStringLiteral("El servidor de aplicaciones %1 cerró la conexión sin "
                                    "responder. Si escucha con TLS, use el protocolo https; si "
                                    "no, verifique que siga en marcha.");
        break;
    default:
        what = QStringLiteral("Se perdió la comunicación con el servidor de aplicaciones %1. "
                              "Verifique que el servidor esté en marcha y que la red responda.");
        break;
    }
    return what.arg(where) +
           QStringLiteral(" (%1)").arg(QString::fromStdString(httplib::to_string(error)));
}

// A request this long may meet the server's size limit; a short one that is cut had another
// cause.
constexpr std::size_t kLargeBody = 64 * 1024;

// The server may close the connection while a request is still going out, as it does with one
// over its size limit; the write then raises SIGPIPE, which would end the whole program (the
// tool, or the host with the module in it). The signal is held back for this thread while a
// request runs, and the one its write raised is taken, so the write fails and is reported. The
// program's own handling of the signal is left as it is.
class PipeSignalHeld {
public:
    PipeSignalHeld() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_before);
    }
    ~PipeSignalHeld() {
        sigset_t pending;
        sigpending(&pending);
        if (!m_wasPending && sigismember(&pending, SIGPIPE) == 1) {
            const timespec now{0, 0};
            sigtimedwait(&m_pipe, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_before;
    bool m_wasPending = false;
};

class SHttpTransport : public STransport {
public:
    SHttpTransport(const STransportSettings& settings, const HostPort& target) : m_target(target) {
        const bool tls = settings.protocol == "https";
        m_tls = tls;
        m_describe = (tls ? "https://" : "http://") + settings.server;
        if (tls) {
            auto client = std::make_unique<httplib::SSLClient>(target.host, target.port);
            m_ssl = client.get();
            client->enable_server_certificate_verification(true);
            if (!settings.caFile.empty()) {
                client->set_ca_cert_path(settings.caFile.c_str());
            }
            m_client = std::move(client);
        } else {
            m_client = std::make_unique<httplib::ClientImpl>(target.host, target.port);
        }
        m_client->set_keep_alive(true);
        // Without it a keep-alive request waits for the delayed acknowledgement.
        m_client->set_tcp_nodelay(true);
        m_client->set_connection_timeout(10, 0);
        m_client->set_read_timeout(60, 0);
        m_client->set_write_timeout(60, 0);
    }

    STransportReply Send(const std::string& method, const std::string& path,
                         const std::string& body, const std::string& authorization) override {
        httplib::Headers headers;
        if (!authorization.empty()) {
            headers.emplace("Authorization", authorization);
        }
        httplib::Result result = [&] {
            const PipeSignalHeld held;
            return Dispatch(method, path, body, headers);
        }();
        const bool cut = !result && (result.error() == httplib::Error::Write ||
                                     result.error() == httplib::Error::Read);
        if (cut && body.size() > kLargeBody) {
            throw SRequestCutShort(
                QStringLiteral("El servidor de aplicaciones %1 cerró la conexión mientras recibía "
                               "una petición de %2 KiB, sin que se pudiera leer su respuesta: lo "
                               "normal es que sea más grande de lo que admite (max_body_bytes, "
                               "1 MiB si no se cambia).")
                    .arg(QString::fromStdString(m_describe))
                    .arg(body.size() / 1024));
        }
        if (!result) {
            throw qv::Exception(DescribeFailure(result.error(),
                                                m_ssl ? m_ssl->get_openssl_verify_result() : 0,
                                                m_target, m_describe, m_tls));
        }
        return STransportReply{result->status, result->body};
    }

    std::string Describe() const override { return m_describe; }

    // cpp-httplib's stop is made for this: it shuts the socket of the request in flight.
    void Interrupt() override { m_client->stop(); }

private:
    httplib::Result Dispatch(const std::string& method, const std::string& path,
                             const std::string& body, const httplib::Headers& headers) {
        if (method == "GET") {
            return m_client->Get(path.c_str(), headers);
        }
        if (method == "DELETE") {
            // The server refuses a DELETE that carries a body, as it is a smuggling shape.
            if (body.empty()) {
                return m_client->Delete(path.c_str(), headers);
            }
            return m_client->Delete(path.c_str(), headers, body, "application/json");
        }
        return m_client->Post(path.c_str(), headers, body, "application/json");
    }

    HostPort m_target;
    bool m_tls = false;
    std::string m_describe;
    std::unique_ptr<httplib::ClientImpl> m_client;
    httplib::SSLClient* m_ssl = nullptr; // the same client, when over TLS
};

} // namespace

std::unique_ptr<STransport> CrearTransporteLocal(const STransportSettings& settings);

std::unique_ptr<STransport> CrearTransporte(const STransportSettings& settings) {
    if (settings.protocol == "local") {
        return CrearTransporteLocal(settings);
    }
    if (settings.protocol == "http" || settings.protocol == "https") {
        return std::make_unique<SHttpTransport>(settings, ParseHostPort(settings.server));
    }
    throw qv::Exception(
        QStringLiteral("Protocolo de conexión desconocido: \"%1\" (use local, http o https)")
            .arg(QString::fromStdString(settings.protocol)));
}
