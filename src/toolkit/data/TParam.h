#pragma once

#include "toolkit/data/DataTypes.h"
#include "toolkit/types/Index.h"

#include "toolkit/types/Variant.h"
#include <QString>
#include <vector>

namespace qv {

// A statement parameter: name, declared data type, direction and value. The typed setters
// (AsSmallInt, AsInteger, ...) set the data type as well as the value; SetValue keeps a
// declared type and takes its type from the value only when none is declared.
class TParam {
public:
    TParam() = default;
    TParam(const QString& name, TFieldType dataType, TParamType paramType)
        : m_name(name), m_dataType(dataType), m_paramType(paramType) {}

    const QString& Name() const { return m_name; }
    void SetName(const QString& name) { m_name = name; }
    TFieldType DataType() const { return m_dataType; }
    void SetDataType(TFieldType type) { m_dataType = type; }
    TParamType ParamType() const { return m_paramType; }
    void SetParamType(TParamType type) { m_paramType = type; }

    const Variant& Value() const { return m_value; }
    void SetValue(const Variant& value);
    bool IsNull() const { return m_value.IsEmptyOrNull(); }
    void Clear() { m_value = Variant::Null(); }

    void SetAsSmallInt(std::int16_t value);
    void SetAsInteger(std::int32_t value);
    void SetAsFloat(double value);
    void SetAsString(const QString& value);
    void SetAsDate(TDateTime value);
    void SetAsDateTime(TDateTime value);
    void SetAsBoolean(bool value);

    QString AsString() const { return IsNull() ? QString() : m_value.ToString(); }
    std::int32_t AsInteger() const { return IsNull() ? 0 : m_value.ToInt(); }
    double AsFloat() const { return IsNull() ? 0.0 : m_value.ToDouble(); }
    TDateTime AsDateTime() const { return IsNull() ? TDateTime() : m_value.ToDateTime(); }

    friend bool operator==(const TParam&, const TParam&) = default;

private:
    QString m_name;
    TFieldType m_dataType = ftUnknown;
    TParamType m_paramType = ptUnknown;
    Variant m_value = Variant::Null();
};

// The parameters of a statement, in positional order. Lookups by name ignore case.
class TParams {
public:
    int Count() const { return static_cast<int>(m_items.size()); }
    TParam& operator[](int index) { return m_items.at(qv::Index(index)); }
    const TParam& operator[](int index) const { return m_items.at(qv::Index(index)); }
    TParam& CreateParam(TFieldType dataType, const QString& name, TParamType paramType);
    TParam* FindParam(const QString& name);
    const TParam* FindParam(const QString& name) const;
    TParam& ParamByName(const QString& name); // raises EDatabaseError
    const TParam& ParamByName(const QString& name) const;
    void Clear() { m_items.clear(); }

    auto begin() { return m_items.begin(); }
    auto end() { return m_items.end(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

    friend bool operator==(const TParams&, const TParams&) = default;

private:
    std::vector<TParam> m_items;
};

} // namespace qv
