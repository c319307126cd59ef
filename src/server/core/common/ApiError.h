#pragma once

#include <QString>
#include <stdexcept>
#include <string>

namespace qgn::server {

// A refusal or failure that the request handler turns into an HTTP status and the body
// {"error": {"code", "message"}}. The message is Spanish and is shown to the user as it stands,
// so it never carries database text or secrets.
class ApiError : public std::runtime_error {
public:
    ApiError(int status, std::string code, const std::string& message)
        : std::runtime_error(message), m_status(status), m_code(std::move(code)) {}

    int Status() const { return m_status; }
    const std::string& Code() const { return m_code; }
    // The column or parameter the refusal is about, by its technical name; empty for none.
    const std::string& Field() const { return m_field; }
    ApiError&& About(const QString& field) && {
        m_field = field.toStdString();
        return std::move(*this);
    }

    static ApiError BadRequest(const std::string& m) { return {400, "bad_request", m}; }
    static ApiError Unauthorized(const std::string& m) { return {401, "unauthorized", m}; }
    static ApiError Forbidden(const std::string& m) { return {403, "forbidden", m}; }
    static ApiError NotFound(const std::string& m) { return {404, "not_found", m}; }
    static ApiError Conflict(const std::string& m) { return {409, "conflict", m}; }
    static ApiError TooLarge(const std::string& m) { return {413, "too_large", m}; }
    static ApiError Invalid(const std::string& m) { return {422, "invalid_value", m}; }
    static ApiError TooMany(const std::string& m) { return {429, "too_many_attempts", m}; }
    static ApiError Internal(const std::string& m) { return {500, "internal", m}; }

private:
    int m_status;
    std::string m_code;
    std::string m_field;
};

} // namespace qgn::server
