#pragma once

#include <QString>
#include <cstdint>

namespace qv {

// Declared data types of fields and parameters.
enum TFieldType {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftAutoInc,
    ftLargeint,
    ftFixedChar,
    ftWideString,
    ftShortint,
    ftByte,
    ftLongWord,
    ftSingle,
    ftFMTBcd,
};

enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// How a field takes part when a change is stored: pfInKey marks the columns that identify the
// row on the server.
enum TProviderFlag : unsigned {
    pfInUpdate = 1u << 0,
    pfInWhere = 1u << 1,
    pfInKey = 1u << 2,
    pfHidden = 1u << 3,
};

class TProviderFlags {
public:
    constexpr TProviderFlags() = default;
    constexpr TProviderFlags(unsigned bits) : m_bits(bits) {}
    constexpr bool Contains(TProviderFlag flag) const { return (m_bits & flag) != 0; }
    constexpr void Include(TProviderFlag flag) { m_bits |= flag; }
    constexpr void Exclude(TProviderFlag flag) { m_bits &= ~static_cast<unsigned>(flag); }
    constexpr unsigned Bits() const { return m_bits; }
    friend constexpr bool operator==(TProviderFlags, TProviderFlags) = default;

private:
    unsigned m_bits = pfInUpdate | pfInWhere;
};

// A readable Spanish name of a data type, for error messages.
QString FieldTypeName(TFieldType type);

} // namespace qv
