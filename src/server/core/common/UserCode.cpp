/*
 * Brings a user code to its one stored form, or throws when it cannot have one.
 */
#include "server/core/common/UserCode.h"

#include <QRegularExpression>
#include <QString>
#include <stdexcept>

namespace qgn::server {

std::string NormaliseUserCode(const std::string& code) {
    static const QRegularExpression valid("^[A-Z0-9_]{1,8}$");
    // Trimmed and capitalised before the check, so " ana_1 " passes as "ANA_1".
    const QString upper = QString::fromStdString(code).trimmed().toUpper();
    if (!valid.match(upper).hasMatch()) {
        throw std::runtime_error("El código de usuario debe tener de 1 a 8 letras, cifras o «_».");
    }
    return upper.toStdString();
}

} // namespace qgn::server
