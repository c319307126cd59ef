#include "server/core/storage/Dialect.h"

namespace qgn::server {

QString Dialect::Cast(const QString& expr, const char* type) const {
    if (!m_postgres) {
        return expr;
    }
    return QStringLiteral("cast(%1 as %2)").arg(expr, QString::fromLatin1(type));
}

QString Dialect::FromList(bool texts) const {
    if (!m_postgres) {
        return QStringLiteral(" from json_each(cast(? as text))");
    }
    // The ordinality holds PostgreSQL to the list's order; SQLite's json_each hands the members
    // back in it, and an insert takes a plain scan's rows as they come.
    return QStringLiteral(" from %1(cast(? as json)) with ordinality as items(value, n) order by n")
        .arg(texts ? QStringLiteral("json_array_elements_text")
                   : QStringLiteral("json_array_elements"));
}

QString Dialect::Member(int i, const char* type) const {
    if (!m_postgres) {
        return QStringLiteral("json_extract(value, '$[%1]')").arg(i);
    }
    const QString text = QStringLiteral("value ->> %1").arg(i);
    return type ? Cast(text, type) : text;
}

} // namespace qgn::server
