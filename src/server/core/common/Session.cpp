/*
 * Guards that return quietly when the session may go on and throw a Forbidden error otherwise, so
 * they must be called before the work they protect.
 */
#include "server/core/common/Session.h"

#include "server/core/common/ApiError.h"

namespace qgn::server::sessions {

// A null company is refused outright rather than being read as code 0.
void RequireCompany(const Session& session, const QVariant& company) {
    if (!company.isNull() && session.companyCodes.count(company.toInt()) > 0) {
        return;
    }
    throw ApiError::Forbidden("El usuario " + session.user + " no tiene acceso a la empresa " +
                              company.toString().toStdString() + ".");
}

void RequireWriter(const Session& session) {
    if (!session.audit) {
        return;
    }
    throw ApiError::Forbidden("El usuario " + session.user +
                              " es de auditoría: solo puede consultar.");
}

} // namespace qgn::server::sessions
