/*
 * Converts values and type names between the toolkit and the server's JSON protocol, in both
 * directions and with no state kept between calls. Outgoing, the Variant's own kind picks the JSON
 * form and the declared field type matters just for dates. Incoming, the column's field type
 * decides what JSON is acceptable and which kind of Variant results. Type names go through the
 * server catalogue's enumeration, so a toolkit type is first mapped to a catalogue type and then
 * named, and a name read back takes the reverse path.
 */
#include "suite/OQuorvaCliente/SWireValues.h"

#include "server/core/storage/Catalog.h"
#include "toolkit/types/QvException.h"
#include <optional>

using nlohmann::json;
using qv::Variant;
using qv::VarType;

json VariantToJson(const Variant& value, qv::TFieldType type) {
    switch (value.Type()) {
    case VarType::Empty:
    case VarType::Null:
        return nullptr;
    case VarType::Boolean:
        return value.ToBool();
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency:
        return value.ToDouble();
    case VarType::UInt64:
        // The cast makes the JSON number unsigned: a -1 out of ToInt64 is written as
        // 18446744073709551615.
        return static_cast<std::uint64_t>(value.ToInt64());
    case VarType::Date: {
        const qv::TDateTime d = value.ToDateTime();
        if (type == qv::ftDate) {
            return d.ToIsoDate().toStdString();
        }
        // A time column is written with its day as well, matching TipoDelServidor, which maps
        // ftTime to the server's DateTime.
        if (type == qv::ftDateTime || type == qv::ftTime) {
            return d.ToIsoDateTime().toStdString();
        }
        return d.ToIso().toStdString();
    }
    case VarType::OleStr:
    case VarType::UString:
        return value.ToString().toStdString();
    default:
        break;
    }
    // Kinds without a case above are taken as signed whole numbers, so a new kind holding text or
    // fractions needs its own case.
    return value.ToInt64();
}

namespace {

// Being noreturn, it lets JsonToVariant use a value straight after its check, as with the
// dereference of parsed.
[[noreturn]] void Unreadable(const json& value, qv::TFieldType type) {
    throw qv::EConvertError(
        QStringLiteral("El servidor envió %1 para una columna de tipo %2")
            .arg(QString::fromStdString(value.dump()), qv::FieldTypeName(type)));
}

// Lets the JSON value choose the Variant's kind, for columns whose type does not settle it.
Variant TextOrNumber(const json& value) {
    if (value.is_string()) {
        return Variant(QString::fromStdString(value.get<std::string>()));
    }
    if (value.is_boolean()) {
        return Variant(value.get<bool>());
    }
    if (value.is_number_float()) {
        return Variant(value.get<double>());
    }
    // The parser stores non-negative integers as unsigned, so 5 leaves here and -5 at the last
    // line. Without this test a number above 9223372036854775807 would come out negative.
    if (value.is_number_unsigned()) {
        return Variant(static_cast<unsigned long long>(value.get<std::uint64_t>()));
    }
    return Variant(static_cast<long long>(value.get<std::int64_t>()));
}

} // namespace

Variant JsonToVariant(const json& value, qv::TFieldType type) {
    // Tested before the type, so a null is accepted for a column of any type.
    if (value.is_null()) {
        return Variant::Null();
    }
    switch (type) {
    case qv::ftString:
    case qv::ftFixedChar:
    case qv::ftWideString:
        // A number or boolean in a text column is turned into its text instead of being refused.
        if (!value.is_string()) {
            return Variant(TextOrNumber(value).ToString());
        }
        return Variant(QString::fromStdString(value.get<std::string>()));
    case qv::ftDate:
    case qv::ftDateTime:
    case qv::ftTime: {
        if (!value.is_string()) {
            Unreadable(value, type);
        }
        const auto parsed =
            qv::TDateTime::FromIso(QString::fromStdString(value.get<std::string>()));
        if (!parsed) {
            Unreadable(value, type);
        }
        return Variant(*parsed);
    }
    case qv::ftSmallint:
        // The parser takes 3.0 for a float, so it is refused here although its value is whole.
        if (!value.is_number_integer()) {
            Unreadable(value, type);
        }
        return Variant(static_cast<std::int16_t>(value.get<std::int64_t>()));
    case qv::ftInteger:
        if (!value.is_number_integer()) {
            Unreadable(value, type);
        }
        return Variant(static_cast<std::int32_t>(value.get<std::int64_t>()));
    case qv::ftFloat:
        // Looser than the integer cases: a whole 5 is accepted and read as 5.0.
        if (!value.is_number()) {
            Unreadable(value, type);
        }
        return Variant(value.get<double>());
    case qv::ftBoolean:
        if (!value.is_boolean()) {
            Unreadable(value, type);
        }
        return Variant(value.get<bool>());
    default:
        break;
    }
    // Reached by ftLargeint, ftCurrency and ftUnknown among others; the Variant's kind then
    // follows the JSON, not the column.
    return TextOrNumber(value);
}

namespace {

namespace catalog = qgn::server::catalog;

// Several toolkit types share one server type, so a round trip may not give back the same one:
// ftCurrency goes out as Float and returns as ftFloat, ftTime returns as ftDateTime.
std::optional<catalog::FieldType> TipoDelServidor(qv::TFieldType type) {
    using T = catalog::FieldType;
    switch (type) {
    case qv::ftSmallint:
    case qv::ftShortint:
    case qv::ftByte:
        return T::Smallint;
    case qv::ftInteger:
    case qv::ftWord:
    case qv::ftAutoInc:
    case qv::ftLongWord:
        return T::Integer;
    case qv::ftLargeint:
        return T::Int64;
    case qv::ftFloat:
    case qv::ftCurrency:
    case qv::ftBCD:
    case qv::ftSingle:
    case qv::ftFMTBcd:
        return T::Float;
    case qv::ftString:
    case qv::ftWideString:
        return T::String;
    case qv::ftFixedChar:
        return T::FixedChar;
    case qv::ftDate:
        return T::Date;
    case qv::ftDateTime:
    case qv::ftTime:
        return T::DateTime;
    case qv::ftBoolean:
        return T::Boolean;
    case qv::ftUnknown:
        break;
    }
    return std::nullopt;
}

qv::TFieldType TipoDelToolkit(catalog::FieldType type) {
    using T = catalog::FieldType;
    switch (type) {
    case T::Smallint:
        return qv::ftSmallint;
    case T::Integer:
        return qv::ftInteger;
    case T::Int64:
        return qv::ftLargeint;
    case T::Float:
        return qv::ftFloat;
    case T::String:
        return qv::ftString;
    case T::FixedChar:
        return qv::ftFixedChar;
    case T::Date:
        return qv::ftDate;
    case T::DateTime:
        return qv::ftDateTime;
    case T::Boolean:
        return qv::ftBoolean;
    }
    return qv::ftUnknown;
}

} // namespace

QString WireTypeName(qv::TFieldType type) {
    const std::optional<catalog::FieldType> server = TipoDelServidor(type);
    return server ? catalog::TypeName(*server) : QStringLiteral("unknown");
}

qv::TFieldType FieldTypeFromWireName(const QString& name) {
    catalog::FieldType type{};
    bool unknown = false;
    // Spaces and capitals are ignored, so " DateTime " is looked up as "datetime". The unknown
    // flag is tested too, because a lookup that succeeds can still set it.
    if (!catalog::TypeFromName(name.trimmed().toLower(), type, unknown) || unknown) {
        return qv::ftUnknown;
    }
    return TipoDelToolkit(type);
}
