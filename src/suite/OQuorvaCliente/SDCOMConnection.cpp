/*
 * Holds a session with the application server and carries the suite's requests over it as JSON.
 * Open logs in and keeps the token, Call opens the session when needed and sends through Exchange,
 * and Exchange turns every status other than 200 into an SServerError. The server methods at the
 * end are built on Call and differ in how they report failure. The transport pointer is replaced
 * only through SetTransport, under a mutex that Interrupt shares, so a request can be interrupted
 * from another thread.
 */
#include "suite/OQuorvaCliente/SDCOMConnection.h"

#include "suite/OQuorvaCliente/STransport.h"
#include "suite/OQuorvaCliente/SWireValues.h"

#include "suite/OQGnProceOP/Ugnproce.h"

using nlohmann::json;

SConnectionSettings SConnectionSettings::FromSession() {
    SConnectionSettings s;
    // Trimmed and lowered so that " HTTP " and "http" select the same transport; a blank value
    // means local.
    s.protocol = gStProtocolo.trimmed().toLower();
    if (s.protocol.isEmpty()) {
        s.protocol = QStringLiteral("local");
    }
    s.alias = gStAliasCnx;
    s.server = gStParSrv;
    s.user = gStParUsu;
    s.password = gStParPas;
    s.caFile = qEnvironmentVariable("QUORVA_CA_FILE");
    return s;
}

namespace {

// The server's error body, or a message that says what happened when it sent none.
SServerError ErrorOf(int status, const std::string& body, const std::string& where) {
    // With exceptions turned off, a body that is not JSON parses to a discarded value. That is not
    // an object, so it ends in the general message below, as does an error object with an empty
    // message.
    const json parsed = json::parse(body, nullptr, false);
    if (parsed.is_object() && parsed.contains("error") && parsed["error"].is_object()) {
        const json& e = parsed["error"];
        const QString code = QString::fromStdString(e.value("code", std::string()));
        const QString message = QString::fromStdString(e.value("message", std::string()));
        if (!message.isEmpty()) {
            return SServerError(status, code, message);
        }
    }
    return SServerError(status, QString(),
                        QStringLiteral("El servidor de aplicaciones %1 respondió con el estado %2")
                            .arg(QString::fromStdString(where))
                            .arg(status));
}

} // namespace

SDCOMConnection::SDCOMConnection(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("DCOMCnction"));
}

SDCOMConnection::~SDCOMConnection() {
    // Close can throw when the server refuses the logout, and an exception leaving a destructor
    // would end the process.
    try {
        Close();
    } catch (const std::exception&) {
        // The session expires on the server by itself; a component going away cannot report.
    }
}

void SDCOMConnection::SetSettings(const SConnectionSettings& settings) {
    // Closing comes first so that the logout still goes to the server that issued the session. If
    // it throws, the old settings stay.
    Close();
    m_settings = settings;
    // From now on Open keeps these settings instead of reading the session variables again.
    m_settingsFromSession = false;
}

void SDCOMConnection::Open() {
    if (Connected()) {
        return;
    }
    if (m_settingsFromSession) {
        // Read at each login, so values changed since the last one take effect when the connection
        // reopens.
        m_settings = SConnectionSettings::FromSession();
    }
    STransportSettings t{m_settings.protocol.toStdString(), m_settings.alias.toStdString(),
                         m_settings.server.toStdString(), m_settings.caFile.toStdString()};
    SetTransport(CrearTransporte(t));
    const json request = {{"alias", m_settings.alias.toStdString()},
                          {"user", m_settings.user.toStdString()},
                          {"password", m_settings.password.toStdString()}};
    json reply;
    try {
        // Sent without authorisation, as there is no token until this reply arrives.
        reply = Exchange("POST", "/v1/session", request, false);
    } catch (...) {
        // A failed login must not leave its transport behind; the next Open creates a new one.
        SetTransport(nullptr);
        throw;
    }
    // Also catches a reply that is valid JSON but not an object, for which contains returns false.
    if (!reply.contains("token") || !reply["token"].is_string()) {
        SetTransport(nullptr);
        throw qv::Exception(
            QStringLiteral("El servidor de aplicaciones no devolvió una sesión al iniciar"));
    }
    SLoginInfo info;
    info.user = QString::fromStdString(reply.value("user", std::string()));
    info.audit = reply.value("audit", false);
    info.expires = QString::fromStdString(reply.value("expires", std::string()));
    for (const json& c : reply.value("companies", json::array())) {
        info.companies.push_back(SCompanyInfo{
            c.value("cod_empr", 0), QString::fromStdString(c.value("nom_empr", std::string()))});
    }
    // The login data and the token are stored only once the whole reply has been read.
    m_login = std::move(info);
    m_token = reply["token"].get<std::string>();
}

void SDCOMConnection::Close() {
    if (!Connected()) {
        // A transport may be left without a session, so it is released here too.
        SetTransport(nullptr);
        return;
    }
    // The token and login are taken out of the object before the request is sent, so it ends up
    // closed even if the logout fails.
    const std::string token = std::move(m_token);
    // A moved-from string has an unspecified value, so it is emptied explicitly.
    m_token.clear();
    m_login = SLoginInfo{};
    // This copy keeps the transport alive for the logout after the member is reset.
    const std::shared_ptr<STransport> transport = m_transport;
    SetTransport(nullptr);
    const STransportReply reply = transport->Send("DELETE", "/v1/session", "", "Bearer " + token);
    // 401 means the server no longer knows the session, which is the result wanted here.
    if (reply.status != 200 && reply.status != 401) {
        throw ErrorOf(reply.status, reply.body, transport->Describe());
    }
}

// Needs a transport already in place, which Open provides before its own login request and Call
// ensures by calling Open.
json SDCOMConnection::Exchange(const std::string& method, const std::string& path, const json& body,
                               bool authorised) {
    const std::string authorization = authorised ? "Bearer " + m_token : std::string();
    const STransportReply reply = m_transport->Send(method, path, body.dump(), authorization);
    // Only 200 counts as success; even another 2xx status raises the error.
    if (reply.status != 200) {
        throw ErrorOf(reply.status, reply.body, m_transport->Describe());
    }
    json parsed = json::parse(reply.body, nullptr, false);
    // An empty body ends here as well, since it is not valid JSON.
    if (parsed.is_discarded()) {
        throw qv::Exception(
            QStringLiteral("El servidor de aplicaciones %1 envió una respuesta ilegible a %2")
                .arg(QString::fromStdString(m_transport->Describe()),
                     QString::fromStdString(path)));
    }
    return parsed;
}

json SDCOMConnection::Call(const std::string& method, const std::string& path, const json& body) {
    // Does nothing when already connected, so callers need not open the connection first.
    Open();
    try {
        return Exchange(method, path, body, true);
    } catch (const SServerError& e) {
        // The server no longer knows the session (expired, closed, password changed): the
        // connection is closed so that the next use logs in again instead of failing forever.
        if (e.Status() == 401) {
            m_token.clear();
            m_login = SLoginInfo{};
            SetTransport(nullptr);
        }
        // The failed request is not repeated: the caller gets the 401, and the login happens on
        // the next call.
        throw;
    }
}

void SDCOMConnection::SetTransport(std::shared_ptr<STransport> transport) {
    std::lock_guard lock(m_transportMutex);
    m_transport = std::move(transport);
}

void SDCOMConnection::Interrupt() {
    std::shared_ptr<STransport> transport;
    {
        // The lock covers only the copy. Interrupting outside it avoids blocking SetTransport
        // meanwhile, and the copy keeps the transport alive if the member is replaced.
        std::lock_guard lock(m_transportMutex);
        transport = m_transport;
    }
    if (transport) {
        transport->Interrupt();
    }
}

int SDCOMConnection::EjecutarSQL(const qv::VariantArray& args, const qv::VariantArray& empty,
                                 QString& error) {
    (void)empty; // the interface's second array carries nothing; the server takes one list
    json list = json::array();
    for (const qv::Variant& v : args) {
        list.push_back(VariantToJson(v));
    }
    json reply;
    try {
        reply = Call("POST", "/v1/methods/EjecutarSQL", json{{"args", list}});
    } catch (const SServerError& e) {
        // A 4xx answer is returned as text with result 0, while a 5xx one is thrown. A 401 also
        // comes back as text, after Call has dropped the session.
        if (e.Status() >= 400 && e.Status() < 500) {
            error = e.Message();
            return 0;
        }
        throw;
    }
    // Overwrites whatever the caller's variable held, so it ends up empty when the server reports
    // no error.
    error = QString::fromStdString(reply.value("error", std::string()));
    // A missing or non-integer result also returns 0, always with a text in error. That text is
    // what tells it from a statement whose real result is 0.
    if (!reply.contains("result") || !reply["result"].is_number_integer()) {
        if (error.isEmpty()) {
            error = QStringLiteral(
                "El servidor de aplicaciones no devolvió el resultado de la sentencia");
        }
        return 0;
    }
    return reply["result"].get<int>();
}

qv::Variant SDCOMConnection::BuscarFechaServidor() {
    const json reply = Call("POST", "/v1/methods/BuscarFechaServidor", json::object());
    // Unlike EjecutarSQL, there is no error argument, so a reply without a text value has to
    // throw.
    if (!reply.contains("value") || !reply["value"].is_string()) {
        throw qv::Exception(QStringLiteral("El servidor de aplicaciones no devolvió su fecha"));
    }
    return JsonToVariant(reply["value"], qv::ftDateTime);
}
