#pragma once

#include "toolkit/types/QvException.h"
#include "toolkit/types/Variant.h"
#include <QObject>
#include <QString>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

class STransport;

// The application server refused a request: its status, code and Spanish message.
class SServerError : public qv::Exception {
public:
    SServerError(int status, const QString& code, const QString& message)
        : qv::Exception(message), m_status(status), m_code(code) {}
    int Status() const { return m_status; }
    const QString& Code() const { return m_code; }

private:
    int m_status;
    QString m_code;
};

struct SConnectionSettings {
    QString protocol; // "local", "http" or "https"
    QString alias;
    QString server;
    QString user;
    QString password; // kept only in memory, never logged nor shown
    QString caFile;   // https: authority to trust instead of the system's

    // The session values of the suite (gStProtocolo, gStAliasCnx, gStParSrv, gStParUsu,
    // gStParPas); the authority comes from the QUORVA_CA_FILE environment value when set.
    static SConnectionSettings FromSession();
};

struct SCompanyInfo {
    int codEmpr = 0;
    QString nomEmpr;
};

// What the server answered to the login: the base form takes the user code and the audit flag
// into gStCodiUsua and gBoUsuaAudi, and the companies into its company selector.
struct SLoginInfo {
    QString user;
    bool audit = false;
    QString expires;
    std::vector<SCompanyInfo> companies;
};

// The connection component of the base form: one session on the application server per
// connection, opened on first use with the settings (by default the session values), closed by
// Close or when the component goes.
class SDCOMConnection : public QObject {
    Q_OBJECT
public:
    explicit SDCOMConnection(QObject* parent = nullptr);
    ~SDCOMConnection() override;

    QString ServerGUID;
    QString ServerName;

    const SConnectionSettings& Settings() const { return m_settings; }
    // Takes effect on the next Open; closes an open session first.
    void SetSettings(const SConnectionSettings& settings);

    bool Connected() const { return !m_token.empty(); }
    // Reaches the server and logs in. Raises qv::Exception (SServerError for a refused login)
    // with the server's or a clear message; the connection stays closed then.
    void Open();
    void Close();
    const SLoginInfo& LoginInfo() const { return m_login; }

    // The late-bound server methods. EjecutarSQL returns 1 when the statement ran; a refused
    // call returns 0 with the server's message in error; a lost connection raises.
    int EjecutarSQL(const qv::VariantArray& args, const qv::VariantArray& empty, QString& error);
    qv::Variant BuscarFechaServidor();

    // One authenticated request (opening first when needed). The reply's JSON on status 200;
    // SServerError otherwise, qv::Exception when the server cannot be reached.
    nlohmann::json Call(const std::string& method, const std::string& path,
                        const nlohmann::json& body);

    // From another thread, while a Call of the connection's own thread waits on the network:
    // that Call ends at once and raises (see STransport::Interrupt).
    void Interrupt();

private:
    void SetTransport(std::shared_ptr<STransport> transport);

    nlohmann::json Exchange(const std::string& method, const std::string& path,
                            const nlohmann::json& body, bool authorised);

    SConnectionSettings m_settings;
    bool m_settingsFromSession = true;
    // Replaced only by the connection's own thread, under the mutex, so that Interrupt from
    // another thread reaches a transport that is still there.
    std::shared_ptr<STransport> m_transport;
    std::mutex m_transportMutex;
    std::string m_token;
    SLoginInfo m_login;
};
