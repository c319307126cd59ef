/*
 * Maps origin kinds to their stored names and back through one table, which both directions search
 * from the start, so a pair added there serves both.
 */
#include "server/core/common/Origin.h"

#include <array>
#include <utility>

namespace qgn::server::history {

namespace {

// Built on the first call and then shared. Editor has to stay first, since OriginName falls back
// on the front entry for a kind that is not listed.
const std::array<std::pair<OriginKind, QString>, 8>& Names() {
    static const std::array<std::pair<OriginKind, QString>, 8> names = {{
        {OriginKind::Editor, QStringLiteral("editor")},
        {OriginKind::Defaults, QStringLiteral("predeterminado")},
        {OriginKind::Rules, QStringLiteral("reglas")},
        {OriginKind::Year, QString::fromUtf8("año")},
        {OriginKind::Import, QString::fromUtf8("importación")},
        {OriginKind::Sql, QStringLiteral("sql")},
        {OriginKind::Admin, QString::fromUtf8("administración")},
        {OriginKind::Restore, QString::fromUtf8("restauración")},
    }};
    return names;
}

} // namespace

const QString& OriginName(OriginKind kind) {
    for (const auto& [each, name] : Names()) {
        if (each == kind) {
            return name;
        }
    }
    return Names().front().second;
}

// The match is exact, case and accents included: "sql" gives Sql, "SQL" gives nothing.
std::optional<OriginKind> OriginFromName(std::string_view name) {
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    for (const auto& [kind, each] : Names()) {
        if (each == text) {
            return kind;
        }
    }
    return std::nullopt;
}

} // namespace qgn::server::history
