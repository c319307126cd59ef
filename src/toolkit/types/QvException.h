#pragma once

#include <QString>
#include <stdexcept>

namespace qv {

// Every failure of the toolkit and of the module is raised as one of these, carrying the
// message the user reads (in Spanish). what() gives the same text in UTF-8.
class Exception : public std::runtime_error {
public:
    explicit Exception(const QString& message);
    const QString& Message() const { return m_message; }

private:
    QString m_message;
};

// A value could not be converted to the kind asked for (a text that is no number, a date that
// cannot be encoded, ...).
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A dataset, field or parameter was used in a way its state does not allow.
class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

} // namespace qv
