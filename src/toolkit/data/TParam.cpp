/*
 * Implements the setters of a statement parameter and the name lookups of a parameter list. The
 * typed setters overwrite the declared type together with the value, while SetValue infers a type
 * only when none is declared. Lookups scan the list in order, and the const versions reuse the
 * non-const ones.
 */
#include "toolkit/data/TParam.h"

#include "toolkit/types/QvException.h"

namespace qv {

namespace {

// The declared type a parameter takes from a value when it has none.
TFieldType TypeOfValue(const Variant& value) {
    switch (value.Type()) {
    case VarType::Smallint:
        return ftSmallint;
    case VarType::Integer:
        return ftInteger;
    case VarType::Single:
    case VarType::Double:
        return ftFloat;
    case VarType::Currency:
        return ftCurrency;
    case VarType::Date:
        return ftDateTime;
    case VarType::OleStr:
    case VarType::UString:
        return ftString;
    case VarType::Boolean:
        return ftBoolean;
    case VarType::ShortInt:
        return ftShortint;
    case VarType::Byte:
        return ftByte;
    case VarType::Word:
        return ftWord;
    case VarType::LongWord:
        return ftLongWord;
    case VarType::Int64:
    case VarType::UInt64:
        return ftLargeint;
    case VarType::Empty:
    case VarType::Null:
        // No type can be read from an empty or null value, so the parameter stays undeclared and a
        // later value can still decide it.
        break;
    }
    return ftUnknown;
}

} // namespace

// The first typed value fixes the type: after an Integer, a text set here leaves the type at
// ftInteger. The value itself is stored unconverted.
void TParam::SetValue(const Variant& value) {
    if (m_dataType == ftUnknown) {
        m_dataType = TypeOfValue(value);
    }
    // Empty is stored as null, so an unset value and a null one end up alike.
    m_value = value.IsEmpty() ? Variant::Null() : value;
}

void TParam::SetAsSmallInt(std::int16_t value) {
    m_dataType = ftSmallint;
    m_value = Variant(value);
}

void TParam::SetAsInteger(std::int32_t value) {
    m_dataType = ftInteger;
    m_value = Variant(value);
}

void TParam::SetAsFloat(double value) {
    m_dataType = ftFloat;
    m_value = Variant(value);
}

void TParam::SetAsString(const QString& value) {
    m_dataType = ftString;
    m_value = Variant(value);
}

void TParam::SetAsDate(TDateTime value) {
    m_dataType = ftDate;
    // The time of day is dropped so that the value matches the ftDate type.
    m_value = Variant(value.DatePart());
}

void TParam::SetAsDateTime(TDateTime value) {
    m_dataType = ftDateTime;
    m_value = Variant(value);
}

void TParam::SetAsBoolean(bool value) {
    m_dataType = ftBoolean;
    m_value = Variant(value);
}

// The returned reference points into the vector, so adding another parameter may invalidate it.
// Names are not checked for duplicates.
TParam& TParams::CreateParam(TFieldType dataType, const QString& name, TParamType paramType) {
    m_items.emplace_back(name, dataType, paramType);
    return m_items.back();
}

// With duplicate names the first one wins. The pointer is good only until the list grows or is
// cleared.
TParam* TParams::FindParam(const QString& name) {
    for (TParam& p : m_items) {
        if (p.Name().compare(name, Qt::CaseInsensitive) == 0) {
            return &p;
        }
    }
    return nullptr;
}

const TParam* TParams::FindParam(const QString& name) const {
    // Casting const away is harmless here because the lookup modifies nothing.
    return const_cast<TParams*>(this)->FindParam(name);
}

TParam& TParams::ParamByName(const QString& name) {
    if (TParam* p = FindParam(name)) {
        return *p;
    }
    throw EDatabaseError(QStringLiteral("Parámetro '%1' no encontrado").arg(name));
}

const TParam& TParams::ParamByName(const QString& name) const {
    return const_cast<TParams*>(this)->ParamByName(name);
}

} // namespace qv
