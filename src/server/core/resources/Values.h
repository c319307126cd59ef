#pragma once

#include "server/core/storage/Catalog.h"
#include "server/core/storage/Database.h"

#include <QVariant>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// Values between the wire (JSON) and the database, typed by the field or parameter they belong
// to. Reading raises ApiError: 400 for a value of the wrong JSON kind, 422 for one out of range.
namespace qgn::server::values {

using nlohmann::json;

// Whether the text holds a C0 control character (line break, tab, escape...) or DEL.
bool HasControl(const QString& text);

// Whether every character fits the single-byte text columns (ISO 8859-1, no NUL).
bool IsSingleByte(const QString& text);

// A column's value, checked against everything the column allows (range, size, codes,
// single-byte text, required), ready to bind.
QVariant ColumnValue(const json& value, const catalog::FieldDef& field, const Database& db);

// A parameter's value: typed and ranged, but null is allowed (a null parameter matches nothing).
QVariant ParamValue(const json& value, const catalog::ParamDef& param, const Database& db);

// A value read from the database, appended to out as the wire carries it for the field's
// type: the same text the JSON library writes for it, without building its value first.
void AppendJson(std::string& out, const QVariant& value, catalog::FieldType type);

// A UTF-8 text as a JSON string, escaped as the JSON library escapes it.
void AppendJsonString(std::string& out, std::string_view utf8);

} // namespace qgn::server::values
