#include "server/core/storage/Dsn.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <stdexcept>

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

// A URI without "//" after the scheme would be read with its user and password as the path, and
// that path ends up in messages; the text itself is never quoted back, as it may hold a password.
DsnTarget ParsePostgres(const QString& text, qsizetype colon) {
    const QUrl url(text, QUrl::StrictMode);
    if (!text.mid(colon + 1).startsWith("//") || !url.isValid()) {
        throw std::runtime_error("La dirección de la base de datos PostgreSQL no es válida; se "
                                 "espera postgresql://usuario@servidor/base o "
                                 "postgresql://usuario@/base?host=/dir/socket.");
    }
    DsnTarget target;
    target.engine = Engine::Postgres;
    target.host = url.host(QUrl::FullyDecoded);
    target.port = url.port(-1);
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
    const QUrlQuery query(url);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == "host") {
            target.host = value;
        } else if (key == "port") {
            bool ok = false;
            target.port = value.toInt(&ok);
            if (!ok) {
                throw std::runtime_error("El puerto de la base de datos PostgreSQL no es válido.");
            }
        } else if (key == "user") {
            target.user = value;
        } else if (key == "dbname") {
            target.database = value;
        } else if (IsPassThroughOption(key)) {
            options << key + "=" + value;
        } else {
            throw std::runtime_error("Opción desconocida en la dirección de PostgreSQL: " +
                                     key.toStdString());
        }
    }
    target.options = options.join(';');
    return target;
}

} // namespace

QString DsnTarget::Display() const {
    if (engine == Engine::Sqlite) {
        return path;
    }
    QString text = "postgresql://" + user + "@" + (host.startsWith('/') ? QString() : host);
    if (port > 0) {
        text += ":" + QString::number(port);
    }
    text += "/" + database;
    if (host.startsWith('/')) {
        text += "?host=" + host;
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
