// The "http" and "https" protocols: one keep-alive connection to a qgncalen-server. Over https
// the server's certificate and host name are checked against the configured authority or, when
// none is configured, the system's.
#include "STransport.h"

#include <QString>
#include <QvException.h>
#include <httplib.h>

namespace {

struct HostPort {
    std::string host;
    int port = 0;
};

HostPort ParseHostPort(const std::string& server) {
    // The last colon is the separator, because an IPv6 host has colons of its own: "[::1]:8080"
    // splits into "[::1]" and "8080". A colon at either end means the host or the port is empty
    // and is refused.
    const auto colon = server.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= server.size()) {
        throw qv::Exception(QStringLiteral("El servidor \"%1\" no tiene la forma máquina:puerto")
                                .arg(QString::fromStdString(server)));
    }
    std::string host = server.substr(0, colon);
    // The brackets only set an IPv6 address apart from its port; the client is given the bare
    // "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    bool ok = false;
    const int port = QString::fromStdString(server.substr(colon + 1)).toInt(&ok);
    // toInt clears ok for text that is not wholly a number, such as "80a"; the range check then
    // refuses 0 and anything above 65535.
    if (!ok || port < 1 || port > 65535) {
        throw qv::Exception(QStringLiteral("El puerto del servidor \"%1\" no es válido")
                                .arg(QString::fromStdString(server)));
    }
    return HostPort{host, port};
}

class SHttpTransport : public STransport {
public:
    SHttpTransport(const STransportSettings& settings, const HostPort& target) {
        const bool tls = settings.protocol == "https";
        m_describe = (tls ? "https://" : "http://") + settings.server;
        if (tls) {
            auto client = std::make_unique<httplib::SSLClient>(target.host, target.port);
            client->enable_server_certificate_verification(true);
            if (!settings.caFile.empty()) {
                client->set_ca_cert_path(settings.caFile.c_str());
            }
            // SSLClient derives from ClientImpl, so the settings below and Dispatch work the same
            // for both protocols.
            m_client = std::move(client);
        } else {
            m_client = std::make_unique<httplib::ClientImpl>(target.host, target.port);
        }
        m_client->set_keep_alive(true);
        // Without it a keep-alive request waits for the delayed acknowledgement.
        m_client->set_tcp_nodelay(true);
        // Ten seconds to connect, then sixty for reading and for writing; the second argument is
        // microseconds.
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
        httplib::Result result = Dispatch(method, path, body, headers);
        // Only a request that got no usable response throws. An HTTP error such as 404 or 500 is
        // returned as a normal reply, so the caller must look at the status. A timeout while
        // reading also ends here, so the exception does not prove that the server did nothing with
        // the request.
        if (!result) {
            throw qv::Exception(
                QStringLiteral("Se perdió la comunicación con el servidor de aplicaciones %1 (%2). "
                               "Verifique que el servidor esté en marcha y que la red responda.")
                    .arg(QString::fromStdString(m_describe),
                         QString::fromStdString(httplib::to_string(result.error()))));
        }
        return STransportReply{result->status, result->body};
    }

    std::string Describe() const override { return m_describe; }

private:
    httplib::Result Dispatch(const std::string& method, const std::string& path,
                             const std::string& body, const httplib::Headers& headers) {
        if (method == "GET") {
            return m_client->Get(path.c_str(), headers);
        }
        if (method == "DELETE") {
            return m_client->Delete(path.c_str(), headers, body, "application/json");
        }
        // Any method other than GET and DELETE goes out as POST. The body is sent as JSON here and
        // with DELETE, but a GET drops it.
        return m_client->Post(path.c_str(), headers, body, "application/json");
    }

    std::string m_describe;
    std::unique_ptr<httplib::ClientImpl> m_client;
};

} // namespace

std::unique_ptr<STransport> CrearTransporteLocal(const STransportSettings& settings);

std::unique_ptr<STransport> CrearTransporte(const STransportSettings& settings) {
    if (settings.protocol == "local") {
        return CrearTransporteLocal(settings);
    }
    if (settings.protocol == "http" || settings.protocol == "https") {
        // The address is parsed before the transport is built, so a malformed one throws before
        // any client exists. The local protocol returns earlier and its server text is not parsed
        // here.
        return std::make_unique<SHttpTransport>(settings, ParseHostPort(settings.server));
    }
    // The comparisons are case-sensitive, so "HTTPS" or an empty protocol ends here.
    throw qv::Exception(
        QStringLiteral("Protocolo de conexión desconocido: \"%1\" (use local, http o https)")
            .arg(QString::fromStdString(settings.protocol)));
}
