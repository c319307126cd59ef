/*
 * Stores the message twice, as UTF-8 for what() and as QString.
 */
#include "toolkit/types/QvException.h"

namespace qv {

Exception::Exception(const QString& message)
    : std::runtime_error(message.toStdString()), m_message(message) {}

} // namespace qv
