#pragma once

#include "toolkit/data/DataTypes.h"
#include "toolkit/types/Variant.h"
#include <nlohmann/json.hpp>

// Values as the application server's protocol carries them: null, numbers, strings, and dates as
// "YYYY-MM-DD" or date-times as "YYYY-MM-DDTHH:MM:SS".

// The declared type chooses how a date is written; ftUnknown writes a date with no time of day
// as a date and any other as a date-time.
nlohmann::json VariantToJson(const qv::Variant& value, qv::TFieldType type = qv::ftUnknown);

// Reads a value of a column of the given type; raises qv::EConvertError when it does not fit.
qv::Variant JsonToVariant(const nlohmann::json& value, qv::TFieldType type);

// The data type's name as the protocol writes it ("smallint", "string", "datetime", ...): the
// server's catalogue names its own types, and a toolkit type travels as the one it is stored
// as. A type the server has no column for writes "unknown"; an unknown name reads as ftUnknown.
QString WireTypeName(qv::TFieldType type);
qv::TFieldType FieldTypeFromWireName(const QString& name);
