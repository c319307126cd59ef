#pragma once

#include "toolkit/types/TDateTime.h"

#include <QString>
#include <cstdint>
#include <variant>
#include <vector>

namespace qv {

// The kinds of a variant with their COM type numbers; native text is the suite's own string
// kind, held apart from the COM string.
enum class VarType : std::uint16_t {
    Empty = 0,
    Null = 1,
    Smallint = 2,
    Integer = 3,
    Single = 4,
    Double = 5,
    Currency = 6,
    Date = 7,
    OleStr = 8,
    Boolean = 11,
    ShortInt = 16,
    Byte = 17,
    Word = 18,
    LongWord = 19,
    Int64 = 20,
    UInt64 = 21,
    UString = 0x102,
};

// Currency is a fixed-point number with four decimals, stored scaled by 10 000.
struct Currency {
    std::int64_t scaled = 0;
    static Currency FromDouble(double value);
    double ToDouble() const { return static_cast<double>(scaled) / 10000.0; }
    friend bool operator==(Currency, Currency) = default;
};

// A value that is empty, null or of one typed kind. Conversions raise EConvertError with a
// clear message; equality compares numeric kinds by value, so a 16-bit 5 equals a 32-bit 5.
class Variant {
public:
    Variant() = default;
    Variant(std::int16_t v) : m_value(v) {}
    Variant(std::int32_t v) : m_value(v) {}
    Variant(float v) : m_value(v) {}
    Variant(double v) : m_value(v) {}
    Variant(Currency v) : m_value(v) {}
    Variant(TDateTime v) : m_value(v) {}
    Variant(bool v) : m_value(v) {}
    Variant(std::int8_t v) : m_value(v) {}
    Variant(std::uint8_t v) : m_value(v) {}
    Variant(std::uint16_t v) : m_value(v) {}
    Variant(std::uint32_t v) : m_value(v) {}
    Variant(long v) : m_value(static_cast<std::int64_t>(v)) {}
    Variant(long long v) : m_value(static_cast<std::int64_t>(v)) {}
    Variant(unsigned long v) : m_value(static_cast<std::uint64_t>(v)) {}
    Variant(unsigned long long v) : m_value(static_cast<std::uint64_t>(v)) {}
    // Plain text is native text; a COM string is made with OleStr().
    Variant(const QString& v) : m_value(v) {}
    Variant(const char* v) : m_value(QString::fromUtf8(v)) {}

    static Variant Null();
    static Variant OleStr(const QString& text);

    VarType Type() const;
    int TypeNumber() const { return static_cast<int>(Type()); }
    QString TypeName() const;

    bool IsEmpty() const { return Type() == VarType::Empty; }
    bool IsNull() const { return Type() == VarType::Null; }
    bool IsEmptyOrNull() const { return IsEmpty() || IsNull(); }
    bool IsText() const;
    bool IsIntegral() const;
    bool IsNumeric() const; // integral, floating, currency or date

    // Conversions. Empty converts to 0 or ""; null and unconvertible values raise EConvertError.
    std::int64_t ToInt64() const;
    std::int32_t ToInt() const; // raises when the value does not fit 32 bits
    double ToDouble() const;
    bool ToBool() const;
    QString ToString() const;
    TDateTime ToDateTime() const;

    friend bool operator==(const Variant& a, const Variant& b);

private:
    struct EmptyTag {
        friend bool operator==(EmptyTag, EmptyTag) = default;
    };
    struct NullTag {
        friend bool operator==(NullTag, NullTag) = default;
    };
    struct OleText {
        QString text;
        friend bool operator==(const OleText&, const OleText&) = default;
    };

    using Storage =
        std::variant<EmptyTag, NullTag, std::int16_t, std::int32_t, float, double, Currency,
                     TDateTime, OleText, bool, std::int8_t, std::uint8_t, std::uint16_t,
                     std::uint32_t, std::int64_t, std::uint64_t, QString>;

    explicit Variant(Storage s) : m_value(std::move(s)) {}
    [[noreturn]] void FailConversion(const char* target) const;

    Storage m_value{EmptyTag{}};
};

using VariantArray = std::vector<Variant>;

} // namespace qv
