#include "server/core/storage/Dsn.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

namespace qgn::server {

namespace {

bool IsPostgresScheme(const QString& scheme) {
    return scheme == "postgresql" || scheme == "postgres";
}

// libpq keywords that QPSQL passes through as connect options; anything else in the query is
// refused so that a typo does not silently connect without, say, TLS.
bool IsPassThroughOption(const QString& key) {
    static const QStringList known = {
        "sslmode",         "sslcert",          "sslkey",  "sslrootcert",
        "connect_timeout", "application_name", "options", "target_session_attrs"};
    return known.contains(key);
}

[[noreturn]] void BadPort() {
    throw std::runtime_error("El puerto de la base de datos PostgreSQL no es válido.");
}

// One port per server, as libpq takes them: one for all, or one each, an empty one being the
// default.
void SetPorts(DsnTarget& target, const QStringList& ports) {
    for (const QString& port : ports) {
        bool ok = false;
        const int number = port.toInt(&ok);
        if (!port.isEmpty() && (!ok || number < 1 || number > 65535)) {
            BadPort();
        }
    }
    target.port = -1;
    target.ports.clear();
    if (ports.size() == 1) {
        target.port = ports.front().isEmpty() ? -1 : ports.front().toInt();
    } else if (std::any_of(ports.begin(), ports.end(),
                           [](const QString& p) { return !p.isEmpty(); })) {
        target.ports = ports;
    }
}

// libpq's URI may name several servers in its authority, "a:5432,b:5433", where QUrl reads one.
// The list is taken out of the text here, which goes on to QUrl naming no server, as a socket
// URI does; nullopt, the text untouched, when the authority names one server or none.
std::optional<std::pair<QStringList, QStringList>> TakeServerList(QString& text, qsizetype begin) {
    qsizetype end = text.size();
    for (const QChar stop : {QChar('/'), QChar('?'), QChar('#')}) {
        const qsizetype at = text.indexOf(stop, begin);
        if (at >= 0) {
            end = std::min(end, at);
        }
    }
    const qsizetype listBegin = std::max(begin, text.lastIndexOf('@', end - 1) + 1);
    const QString list = text.mid(listBegin, end - listBegin);
    if (!list.contains(',')) {
        return std::nullopt;
    }
    QStringList hosts;
    QStringList ports;
    for (const QString& item : list.split(',')) {
        QString host = item;
        QString port;
        const qsizetype close = item.startsWith('[') ? item.indexOf(']') : -1;
        const qsizetype colon = item.lastIndexOf(':');
        if (item.startsWith('[')) {
            if (close < 0 || (close + 1 < item.size() && item[close + 1] != ':')) {
                throw std::runtime_error("Un servidor de la dirección de PostgreSQL no es válido.");
            }
            host = item.mid(1, close - 1);
            port = item.mid(close + 2);
        } else if (colon >= 0) {
            host = item.left(colon);
            port = item.mid(colon + 1);
        }
        host = QUrl::fromPercentEncoding(host.toUtf8());
        if (host.isEmpty()) {
            throw std::runtime_error("Un servidor de la dirección de PostgreSQL está vacío.");
        }
        hosts << host;
        ports << port;
    }
    text.remove(listBegin, list.size());
    return std::pair{hosts, ports};
}

// A URI without "//" after the scheme would be read with its user and password as the path, and
// that path ends up in messages; the text itself is never quoted back, as it may hold a password.
DsnTarget ParsePostgres(QString text, qsizetype colon) {
    if (!text.mid(colon + 1).startsWith("//")) {
        throw std::runtime_error("La dirección de la base de datos PostgreSQL no es válida; se "
                                 "espera postgresql://usuario@servidor/base o "
                                 "postgresql://usuario@/base?host=/dir/socket.");
    }
    const auto servers = TakeServerList(text, colon + 3);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        throw std::runtime_error("La dirección de la base de datos PostgreSQL no es válida; se "
                                 "espera postgresql://usuario@servidor/base o "
                                 "postgresql://usuario@/base?host=/dir/socket.");
    }
    DsnTarget target;
    target.engine = Engine::Postgres;
    target.host = url.host(QUrl::FullyDecoded);
    target.port = url.port(-1);
    if (servers) {
        target.host = servers->first.join(',');
        SetPorts(target, servers->second);
    }
    target.user = url.userName(QUrl::FullyDecoded);
    target.password = url.password(QUrl::FullyDecoded);
    target.database = url.path(QUrl::FullyDecoded);
    if (target.database.startsWith('/')) {
        target.database.remove(0, 1);
    }
    if (target.database.isEmpty()) {
        throw std::runtime_error(
            "La dirección de la base de datos PostgreSQL no nombra la base de datos.");
    }
    QStringList options;
    bool sessionAttrs = false;
    const QUrlQuery query(url);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == "host") {
            target.host = value;
        } else if (key == "port") {
            if (value.isEmpty()) {
                BadPort();
            }
            SetPorts(target, value.split(','));
        } else if (key == "user") {
            target.user = value;
        } else if (key == "dbname") {
            target.database = value;
        } else if (IsPassThroughOption(key)) {
            options << key + "=" + value;
            sessionAttrs = sessionAttrs || key == "target_session_attrs";
        } else {
            throw std::runtime_error("Opción desconocida en la dirección de PostgreSQL: " +
                                     key.toStdString());
        }
    }
    const qsizetype hosts = target.host.split(',').size();
    if (!target.ports.isEmpty()) {
        if (target.ports.size() != hosts) {
            throw std::runtime_error("La dirección de PostgreSQL nombra " + std::to_string(hosts) +
                                     " servidores y " + std::to_string(target.ports.size()) +
                                     " puertos; indique un puerto para todos o uno por servidor.");
        }
        options << "port=" + target.ports.join(',');
    }
    // Of several servers only the primary takes the writes; without this libpq would stay with
    // the first that answers, a standby perhaps, and every save would fail there.
    if (hosts > 1 && !sessionAttrs) {
        options << "target_session_attrs=read-write";
    }
    target.options = options.join(';');
    return target;
}

} // namespace

QString DsnTarget::Display() const {
    if (engine == Engine::Sqlite) {
        return path;
    }
    // Socket folders cannot stand in the authority, so they are shown in the query as the DSN
    // names them.
    const QStringList hosts = host.split(',');
    const bool sockets = host.startsWith('/');
    QString text = "postgresql://" + user + "@";
    if (!sockets) {
        QStringList servers;
        for (qsizetype i = 0; i < hosts.size(); ++i) {
            const QString shown = hosts[i].contains(':') ? "[" + hosts[i] + "]" : hosts[i];
            const QString itsPort = i < ports.size() ? ports[i] : QString();
            servers << shown + (itsPort.isEmpty() ? QString() : ":" + itsPort);
        }
        text += servers.join(',');
    }
    if (port > 0) {
        text += ":" + QString::number(port);
    }
    text += "/" + database;
    if (sockets) {
        text += "?host=" + host;
        if (!ports.isEmpty()) {
            text += "&port=" + ports.join(',');
        }
    }
    return text;
}

DsnTarget ParseDsn(const std::string& dsn) {
    const QString text = QString::fromStdString(dsn).trimmed();
    if (text.isEmpty()) {
        throw std::runtime_error("Falta la base de datos (--db).");
    }
    const qsizetype colon = text.indexOf(':');
    if (colon > 0) {
        const QString scheme = text.left(colon).toLower();
        if (IsPostgresScheme(scheme)) {
            return ParsePostgres(text, colon);
        }
        if (scheme == "sqlite") {
            DsnTarget target;
            target.path = text.mid(colon + 1);
            if (target.path.isEmpty()) {
                throw std::runtime_error("La dirección sqlite: no nombra ningún archivo.");
            }
            return target;
        }
        // A misspelt scheme would otherwise become a SQLite file of that name, created empty
        // and printed whole, password and all.
        static const QRegularExpression schemeLike("^[A-Za-z][A-Za-z0-9+.-]*$");
        if (schemeLike.match(scheme).hasMatch()) {
            throw std::runtime_error("Tipo de base de datos desconocido «" +
                                     scheme.left(20).toStdString() +
                                     ":»; use postgresql://... o un archivo SQLite (una ruta "
                                     "con «:» se escribe sqlite:RUTA).");
        }
    }
    DsnTarget target;
    target.path = text;
    return target;
}

} // namespace qgn::server
