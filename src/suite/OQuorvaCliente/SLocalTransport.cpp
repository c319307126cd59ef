// The "local" protocol: the application-server core runs in this process on the database that
// the server value names, and every request goes through its one request handler.
#include "suite/OQuorvaCliente/STransport.h"

#include "server/core/Application.h"
#include "server/core/storage/Database.h"
#include "server/core/storage/Dsn.h"
#include "toolkit/types/QvException.h"

namespace {

// The DSN as messages may show it: without its password, whatever shape it has.
std::string Shown(const std::string& dsn) {
    try {
        return qgn::server::ParseDsn(dsn).Display().toStdString();
    } catch (const std::exception&) {
        return "(dirección no válida)";
    }
}

class SLocalTransport : public STransport {
public:
    SLocalTransport(const std::string& alias, const std::string& dsn) : m_dsn(Shown(dsn)) {
        qgn::server::ServerConfig config;
        config.databases[alias] = dsn;
        try {
            m_app = qgn::server::Application::Open(config);
        } catch (const qgn::server::DbError& e) {
            // The driver's own words are for whoever reads the log; the user reads ours.
            qWarning("qgncalen local: %s", e.what());
            throw qv::Exception(
                QStringLiteral("No se pudo abrir la base de datos local %1: el archivo no existe, "
                               "no se puede leer o la base de datos no responde. Revise la ruta "
                               "de --server y los permisos.")
                    .arg(QString::fromStdString(m_dsn)));
        } catch (const std::exception& e) {
            throw qv::Exception(
                QStringLiteral("No se pudo abrir la base de datos local %1: %2")
                    .arg(QString::fromStdString(m_dsn), QString::fromUtf8(e.what())));
        }
    }

    STransportReply Send(const std::string& method, const std::string& path,
                         const std::string& body, const std::string& authorization) override {
        qgn::server::Request request{method, path, body, authorization, "local", {}};
        // The query string travels apart from the path, as the network front hands it over.
        if (const std::size_t mark = path.find('?'); mark != std::string::npos) {
            request.path = path.substr(0, mark);
            request.query = path.substr(mark + 1);
        }
        try {
            const qgn::server::Response response = m_app->Handle(request);
            return STransportReply{response.status, response.body};
        } catch (const std::exception& e) {
            throw qv::Exception(
                QStringLiteral("El servidor de aplicaciones local falló al atender %1: %2")
                    .arg(QString::fromStdString(path), QString::fromUtf8(e.what())));
        }
    }

    std::string Describe() const override { return "local: " + m_dsn; }

private:
    std::string m_dsn;
    std::unique_ptr<qgn::server::Application> m_app;
};

} // namespace

std::unique_ptr<STransport> CrearTransporteLocal(const STransportSettings& settings) {
    if (settings.server.empty()) {
        throw qv::Exception(QStringLiteral("No se indicó la base de datos del protocolo local "
                                           "(archivo SQLite o URI postgresql://)"));
    }
    return std::make_unique<SLocalTransport>(settings.alias, settings.server);
}
