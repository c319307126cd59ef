#include "server/core/resources/Values.h"

#include "server/core/common/ApiError.h"
#include "server/core/common/IsoText.h"
#include "server/core/common/Words.h"

#include <QDate>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qgn::server::values {

namespace {

using catalog::FieldType;

[[noreturn]] void Invalid(const QString& name, const std::string& why) {
    throw ApiError::Invalid(words::Opening(name) + " " + why + ".").About(name);
}

[[noreturn]] void WrongKind(const QString& name, const std::string& expected) {
    throw ApiError::BadRequest(words::Opening(name) + " debe ser " + expected + ".").About(name);
}

qint64 ReadInteger(const json& value, const QString& name, qint64 low, qint64 high) {
    qint64 number = 0;
    // Above the signed range the library would hand back a wrapped negative number, which a
    // column could store in place of the one sent.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(high)) {
        Invalid(name, "está fuera del rango " + std::to_string(low) + " a " + std::to_string(high));
    }
    if (value.is_number_integer()) {
        number = value.get<qint64>();
    } else if (value.is_number_float()) {
        const double real = value.get<double>();
        if (std::floor(real) != real || std::abs(real) > 9.0e18) {
            Invalid(name, "no es un número entero");
        }
        number = static_cast<qint64>(real);
    } else if (value.is_string()) {
        bool ok = false;
        number = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (!ok) {
            Invalid(name, "no es un número entero");
        }
    } else {
        WrongKind(name, "un número");
    }
    if (number < low || number > high) {
        Invalid(name, "está fuera del rango " + std::to_string(low) + " a " + std::to_string(high));
    }
    return number;
}

QString ReadText(const json& value, const QString& name) {
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    if (value.is_number()) {
        return QString::fromStdString(value.dump());
    }
    WrongKind(name, "un texto");
}

QDate ReadDate(const json& value, const QString& name) {
    if (!value.is_string()) {
        WrongKind(name, "una fecha AAAA-MM-DD");
    }
    const QString text = QString::fromStdString(value.get<std::string>());
    // A date-time is accepted for a date: the client's date-time parameters carry midnight.
    const auto date = iso::ParseDate(QStringView(text).left(10));
    const bool shapeOk = text.size() == 10 || (text.size() == 19 && text[10] == 'T');
    if (!date || !shapeOk) {
        Invalid(name, "no es una fecha válida (AAAA-MM-DD)");
    }
    return *date;
}

QDateTime ReadDateTime(const json& value, const QString& name) {
    if (!value.is_string()) {
        WrongKind(name, "una fecha y hora AAAA-MM-DDTHH:MM:SS");
    }
    const QString text = QString::fromStdString(value.get<std::string>());
    QDateTime dateTime;
    if (text.size() == 10) {
        const auto date = iso::ParseDate(text);
        dateTime = date ? date->startOfDay() : QDateTime();
    } else if (text.size() == 19) {
        dateTime = iso::ParseDateTime(text, false).value_or(QDateTime());
    }
    if (!dateTime.isValid()) {
        Invalid(name, "no es una fecha y hora válida (AAAA-MM-DDTHH:MM:SS)");
    }
    return dateTime;
}

QVariant Typed(const json& value, FieldType type, const QString& name, const Database& db) {
    switch (type) {
    case FieldType::Smallint:
        return static_cast<int>(ReadInteger(value, name, -32768, 32767));
    case FieldType::Integer:
        return static_cast<int>(ReadInteger(value, name, std::numeric_limits<qint32>::min(),
                                            std::numeric_limits<qint32>::max()));
    case FieldType::Int64:
        return ReadInteger(value, name, std::numeric_limits<qint64>::min(),
                           std::numeric_limits<qint64>::max());
    case FieldType::Float:
        if (!value.is_number()) {
            WrongKind(name, "un número");
        }
        return value.get<double>();
    case FieldType::Boolean:
        if (!value.is_boolean()) {
            WrongKind(name, "verdadero o falso");
        }
        return value.get<bool>();
    case FieldType::String:
    case FieldType::FixedChar:
        return ReadText(value, name);
    case FieldType::Date:
        return db.BindDate(ReadDate(value, name));
    case FieldType::DateTime:
        return db.BindDateTime(ReadDateTime(value, name));
    }
    WrongKind(name, "un valor");
}

QMetaType NullType(FieldType type) {
    switch (type) {
    case FieldType::Smallint:
    case FieldType::Integer:
        return QMetaType(QMetaType::Int);
    case FieldType::Int64:
        return QMetaType(QMetaType::LongLong);
    case FieldType::Float:
        return QMetaType(QMetaType::Double);
    case FieldType::Boolean:
        return QMetaType(QMetaType::Bool);
    case FieldType::Date:
        return QMetaType(QMetaType::QDate);
    case FieldType::DateTime:
        return QMetaType(QMetaType::QDateTime);
    default:
        return QMetaType(QMetaType::QString);
    }
}

} // namespace

bool HasControl(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            return true;
        }
    }
    return false;
}

// PostgreSQL keeps no NUL in a text at all, so it is refused on both engines alike rather than
// failing inside the database.
bool IsSingleByte(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() > 0xFF || c.unicode() == 0) {
            return false;
        }
    }
    return true;
}

QVariant ColumnValue(const json& value, const catalog::FieldDef& field, const Database& db) {
    if (value.is_null()) {
        if (field.required) {
            Invalid(field.name, "es obligatorio");
        }
        return QVariant(NullType(field.type));
    }
    QVariant bound = Typed(value, field.type, field.name, db);
    if (field.code && (bound.toInt() < 1 || bound.toInt() > 32767)) {
        Invalid(field.name, "debe estar entre 1 y 32767");
    }
    if (field.type == FieldType::String || field.type == FieldType::FixedChar) {
        const QString text = bound.toString();
        if (field.size > 0 && text.size() > field.size) {
            Invalid(field.name, "tiene más de " + std::to_string(field.size) + " caracteres");
        }
        if (!IsSingleByte(text)) {
            Invalid(field.name, "tiene caracteres que la columna no admite");
        }
        // A line break or an escape in a name reaches every screen and listing that shows it
        // (a terminal takes an escape as its own command), so none is stored.
        if (field.printable && HasControl(text)) {
            Invalid(field.name, "tiene caracteres de control (saltos de línea, tabuladores u "
                                "otros); escríbalo sin ellos");
        }
        if (field.required && text.trimmed().isEmpty()) {
            Invalid(field.name, "es obligatorio");
        }
        if (!field.allowed.isEmpty() && (text.size() != 1 || !field.allowed.contains(text[0]))) {
            QStringList codes;
            for (QChar c : field.allowed) {
                codes << QString(c);
            }
            Invalid(field.name, "debe ser " + codes.join(", ").toStdString());
        }
    }
    return bound;
}

QVariant ParamValue(const json& value, const catalog::ParamDef& param, const Database& db) {
    if (value.is_null()) {
        return QVariant(NullType(param.type));
    }
    QVariant bound = Typed(value, param.type, param.name, db);
    const bool text = param.type == FieldType::String || param.type == FieldType::FixedChar;
    if (text && param.size > 0 && bound.toString().size() > param.size) {
        Invalid(param.name, "tiene más de " + std::to_string(param.size) + " caracteres");
    }
    if (text && bound.toString().contains(QChar(0))) {
        Invalid(param.name, "tiene un carácter nulo, que la columna no admite");
    }
    return bound;
}

namespace {

// The stored text of a date or a date-time, when SQLite hands one back: it is already the
// wire's ISO text, so once its digits are known to make a real date (and time) it is copied
// over rather than parsed into a date and printed again.
const QString* StoredText(const QVariant& value) {
    return value.metaType().id() == QMetaType::QString
               ? static_cast<const QString*>(value.constData())
               : nullptr;
}

void AppendAscii(std::string& out, QStringView text) {
    for (const QChar c : text) {
        out.push_back(static_cast<char>(c.unicode()));
    }
}

void AppendQuoted(std::string& out, std::string_view ascii) {
    out.push_back('"');
    out.append(ascii);
    out.push_back('"');
}

// The rows of a month carry the stamps of one save, mostly the same second: the last text
// found valid on this thread is not parsed again. Its validity depends only on the text and
// the process's zone, which is read once.
bool ValidStoredDateTime(QStringView text) {
    thread_local QString lastValid;
    if (text == lastValid) {
        return true;
    }
    // The parse runs whole: a wall time that a daylight-saving jump skips reads as no time at
    // all, as it does everywhere else.
    if (!iso::ParseDateTime(text, true)) {
        return false;
    }
    lastValid = text.toString();
    return true;
}

void AppendDate(std::string& out, const QVariant& value) {
    if (const QString* text = StoredText(value)) {
        const QStringView head = QStringView(*text).left(10);
        if (!iso::ParseDate(head)) {
            out.append("null");
            return;
        }
        out.push_back('"');
        AppendAscii(out, head);
        out.push_back('"');
        return;
    }
    const QDate date = Database::ReadDate(value);
    if (!date.isValid()) {
        out.append("null");
        return;
    }
    AppendQuoted(out, iso::DateText(date).toStdString());
}

void AppendDateTime(std::string& out, const QVariant& value) {
    if (const QString* text = StoredText(value)) {
        const QStringView head = QStringView(*text).left(19);
        const bool dateOnly = head.size() == 10;
        if (dateOnly ? !iso::ParseDate(head) : !ValidStoredDateTime(head)) {
            out.append("null");
            return;
        }
        out.push_back('"');
        AppendAscii(out, head.left(10));
        out.push_back('T');
        if (dateOnly) {
            out.append("00:00:00");
        } else {
            AppendAscii(out, head.sliced(11));
        }
        out.push_back('"');
        return;
    }
    const QDateTime dateTime = Database::ReadDateTime(value);
    if (!dateTime.isValid()) {
        out.append("null");
        return;
    }
    AppendQuoted(out, iso::DateTimeText(dateTime, 'T').toStdString());
}

void AppendInteger(std::string& out, long long number) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, end);
}

} // namespace

void AppendJsonString(std::string& out, std::string_view utf8) {
    static const char* const kHex = "0123456789abcdef";
    out.push_back('"');
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out.append("\\\"");
            continue;
        case '\\':
            out.append("\\\\");
            continue;
        case '\b':
            out.append("\\b");
            continue;
        case '\f':
            out.append("\\f");
            continue;
        case '\n':
            out.append("\\n");
            continue;
        case '\r':
            out.append("\\r");
            continue;
        case '\t':
            out.append("\\t");
            continue;
        default:
            break;
        }
        if (byte < 0x20) {
            out.append("\\u00");
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
            continue;
        }
        out.push_back(c);
    }
    out.push_back('"');
}

void AppendJson(std::string& out, const QVariant& value, catalog::FieldType type) {
    if (value.isNull()) {
        out.append("null");
        return;
    }
    switch (type) {
    case FieldType::Smallint:
    case FieldType::Integer:
    case FieldType::Int64:
        AppendInteger(out, value.toLongLong());
        return;
    case FieldType::Float:
        // The library's own shortest form, as the rest of the wire writes numbers.
        out.append(json(value.toDouble()).dump());
        return;
    case FieldType::Boolean:
        out.append(value.toBool() ? "true" : "false");
        return;
    case FieldType::Date:
        AppendDate(out, value);
        return;
    case FieldType::DateTime:
        AppendDateTime(out, value);
        return;
    case FieldType::String:
        // Variable text is given as stored, trailing blanks included: they are the user's.
        AppendJsonString(out, value.toString().toStdString());
        return;
    case FieldType::FixedChar: {
        // PostgreSQL pads char(n) and SQLite does not; the padding is dropped so that both
        // engines give the same text.
        QString text = value.toString();
        qsizetype size = text.size();
        while (size > 0 && text[size - 1] == u' ') {
            --size;
        }
        text.truncate(size);
        AppendJsonString(out, text.toStdString());
        return;
    }
    }
    out.append("null");
}

} // namespace qgn::server::values
