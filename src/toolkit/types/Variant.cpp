#include "toolkit/types/Variant.h"

#include "toolkit/types/QvException.h"

#include <cmath>
#include <limits>

namespace qv {

namespace {

// Merges several lambdas into one visitor for std::visit. An exact parameter type wins over a
// conversion, and a plain lambda wins over an equally good auto one, so the auto lambdas below
// serve just the kinds that have no lambda of their own.
template <class... Fs> struct Overloaded : Fs... { using Fs::operator()...; };
template <class... Fs> Overloaded(Fs...) -> Overloaded<Fs...>;

// Text to number, as the suite reads a number typed or stored as text: blanks around it are
// allowed, a decimal point or comma is accepted.
bool TextToDouble(const QString& text, double& out) {
    QString t = text.trimmed();
    // "2,5" reads as 2.5 and "1,234" as 1.234. Grouped thousands are not understood: "1.234,5"
    // becomes "1.234.5" and fails.
    t.replace(QChar(','), QChar('.'));
    bool ok = false;
    out = t.toDouble(&ok);
    return ok && std::isfinite(out);
}

bool TextToInt64(const QString& text, std::int64_t& out) {
    bool ok = false;
    // Fails on a fraction, on blank text and on a number beyond 64 bits; ToInt64 then tries the
    // text as a double.
    out = text.trimmed().toLongLong(&ok, 10);
    return ok;
}

// Floating values become integers by rounding half to even, as the suite's variants do.
bool RoundToInt64(double value, std::int64_t& out) {
    // Under the default rounding mode, which nearbyint follows, 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(value);
    // The bounds are -2^63 and 2^63. The lower one fits and passes; the upper one is one past the
    // largest int64, hence >=. The test must come before the cast, which is undefined for a value
    // out of range.
    if (!std::isfinite(r) || r < -9.2233720368547758e18 || r >= 9.2233720368547758e18) {
        return false;
    }
    out = static_cast<std::int64_t>(r);
    return true;
}

} // namespace

Currency Currency::FromDouble(double value) {
    // llround sends halves away from zero, unlike RoundToInt64: 1.23456 scales to 12345.6 and is
    // stored as 12346, and a scaled 2.5 would be stored as 3.
    return Currency{std::llround(value * 10000.0)};
}

Variant Variant::Null() {
    return Variant(Storage{NullTag{}});
}

// The separate OleText alternative is what keeps a COM string apart from native text, since both
// hold a QString.
Variant Variant::OleStr(const QString& text) {
    return Variant(Storage{OleText{text}});
}

VarType Variant::Type() const {
    return std::visit(Overloaded{
                          [](EmptyTag) { return VarType::Empty; },
                          [](NullTag) { return VarType::Null; },
                          [](std::int16_t) { return VarType::Smallint; },
                          [](std::int32_t) { return VarType::Integer; },
                          [](float) { return VarType::Single; },
                          [](double) { return VarType::Double; },
                          [](Currency) { return VarType::Currency; },
                          [](TDateTime) { return VarType::Date; },
                          [](const OleText&) { return VarType::OleStr; },
                          [](bool) { return VarType::Boolean; },
                          [](std::int8_t) { return VarType::ShortInt; },
                          [](std::uint8_t) { return VarType::Byte; },
                          [](std::uint16_t) { return VarType::Word; },
                          [](std::uint32_t) { return VarType::LongWord; },
                          [](std::int64_t) { return VarType::Int64; },
                          [](std::uint64_t) { return VarType::UInt64; },
                          [](const QString&) { return VarType::UString; },
                      },
                      m_value);
}

QString Variant::TypeName() const {
    switch (Type()) {
    case VarType::Empty:
        return QStringLiteral("vacío");
    case VarType::Null:
        return QStringLiteral("nulo");
    case VarType::Smallint:
        return QStringLiteral("entero de 16 bits");
    case VarType::Integer:
        return QStringLiteral("entero de 32 bits");
    case VarType::Single:
        return QStringLiteral("real simple");
    case VarType::Double:
        return QStringLiteral("real doble");
    case VarType::Currency:
        return QStringLiteral("moneda");
    case VarType::Date:
        return QStringLiteral("fecha");
    case VarType::OleStr:
        return QStringLiteral("texto COM");
    case VarType::Boolean:
        return QStringLiteral("lógico");
    case VarType::ShortInt:
        return QStringLiteral("entero de 8 bits");
    case VarType::Byte:
        return QStringLiteral("entero de 8 bits sin signo");
    case VarType::Word:
        return QStringLiteral("entero de 16 bits sin signo");
    case VarType::LongWord:
        return QStringLiteral("entero de 32 bits sin signo");
    case VarType::Int64:
        return QStringLiteral("entero de 64 bits");
    case VarType::UInt64:
        return QStringLiteral("entero de 64 bits sin signo");
    case VarType::UString:
        return QStringLiteral("texto");
    }
    // Reached only by a value that is none of the enumerators; the switch has no default, so a
    // compiler can warn when a new kind lacks its name.
    return QStringLiteral("desconocido");
}

bool Variant::IsText() const {
    const VarType t = Type();
    return t == VarType::OleStr || t == VarType::UString;
}

// Boolean counts as integral, so operator== compares it as a whole number: true equals -1, not 1.
bool Variant::IsIntegral() const {
    switch (Type()) {
    case VarType::Smallint:
    case VarType::Integer:
    case VarType::ShortInt:
    case VarType::Byte:
    case VarType::Word:
    case VarType::LongWord:
    case VarType::Int64:
    case VarType::UInt64:
    case VarType::Boolean:
        return true;
    default:
        return false;
    }
}

bool Variant::IsNumeric() const {
    const VarType t = Type();
    return IsIntegral() || t == VarType::Single || t == VarType::Double || t == VarType::Currency ||
           t == VarType::Date;
}

void Variant::FailConversion(const char* target) const {
    // Null must be handled first: ToString() on a null calls back into this method, and the two
    // would recurse without end.
    if (IsNull()) {
        throw EConvertError(QStringLiteral("No se puede convertir un valor nulo a %1")
                                .arg(QString::fromUtf8(target)));
    }
    QString shown = IsText() ? QStringLiteral("'%1'").arg(ToString()) : ToString();
    // The three texts go in with one arg() call, so a "%2" inside the shown value is not taken for
    // a placeholder. The text abc asked for as an integer gives: No se puede convertir 'abc'
    // (texto) a entero.
    throw EConvertError(QStringLiteral("No se puede convertir %1 (%2) a %3")
                            .arg(shown, TypeName(), QString::fromUtf8(target)));
}

// Dates and currency round like floating values: a date of 1.75 (18:00 on day 1) gives 2, the next
// day.
std::int64_t Variant::ToInt64() const {
    std::int64_t out = 0;
    const bool ok = std::visit(
        Overloaded{
            [&](EmptyTag) {
                out = 0;
                return true;
            },
            [&](NullTag) { return false; },
            [&](float v) { return RoundToInt64(v, out); },
            [&](double v) { return RoundToInt64(v, out); },
            [&](Currency v) { return RoundToInt64(v.ToDouble(), out); },
            [&](TDateTime v) { return RoundToInt64(v.Value(), out); },
            [&](const OleText& v) {
                double d = 0;
                // The integer reading goes first because a double cannot hold every 64-bit value:
                // "9007199254740993" stays exact here but would end in 992 through a double. "2,5"
                // fails as an integer, reads as 2.5 and rounds to 2.
                return TextToInt64(v.text, out) ||
                       (TextToDouble(v.text, d) && RoundToInt64(d, out));
            },
            [&](const QString& v) {
                double d = 0;
                return TextToInt64(v, out) || (TextToDouble(v, d) && RoundToInt64(d, out));
            },
            [&](bool v) {
                out = v ? -1 : 0;
                return true;
            },
            [&](std::uint64_t v) {
                // The upper half of the unsigned range has no int64 counterpart and is refused
                // rather than wrapped to a negative.
                if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                    return false;
                }
                out = static_cast<std::int64_t>(v);
                return true;
            },
            [&](auto v) {
                out = static_cast<std::int64_t>(v);
                return true;
            },
        },
        m_value);
    if (!ok) {
        FailConversion("entero");
    }
    return out;
}

std::int32_t Variant::ToInt() const {
    const std::int64_t v = ToInt64();
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max()) {
        // FailConversion does not return, so the cast below sees only values in range; 3000000000
        // ends here.
        FailConversion("entero de 32 bits");
    }
    return static_cast<std::int32_t>(v);
}

// Only null and unreadable text fail. Integers beyond 2^53 may be rounded to the nearest double,
// which is why operator== compares integral kinds without coming through here.
double Variant::ToDouble() const {
    double out = 0;
    const bool ok = std::visit(Overloaded{
                                   [&](EmptyTag) {
                                       out = 0;
                                       return true;
                                   },
                                   [&](NullTag) { return false; },
                                   [&](Currency v) {
                                       out = v.ToDouble();
                                       return true;
                                   },
                                   [&](TDateTime v) {
                                       out = v.Value();
                                       return true;
                                   },
                                   [&](const OleText& v) { return TextToDouble(v.text, out); },
                                   [&](const QString& v) { return TextToDouble(v, out); },
                                   [&](bool v) {
                                       out = v ? -1.0 : 0.0;
                                       return true;
                                   },
                                   [&](auto v) {
                                       out = static_cast<double>(v);
                                       return true;
                                   },
                               },
                               m_value);
    if (!ok) {
        FailConversion("número");
    }
    return out;
}

bool Variant::ToBool() const {
    if (const bool* b = std::get_if<bool>(&m_value)) {
        return *b;
    }
    if (IsText()) {
        const QString t = ToString().trimmed().toLower();
        if (t == QLatin1String("true") || t == QLatin1String("verdadero")) {
            return true;
        }
        if (t == QLatin1String("false") || t == QLatin1String("falso")) {
            return false;
        }
    }
    return ToDouble() != 0.0;
}

// Floats print 7 significant digits and doubles 15, which hides binary noise: 0.1f shows as 0.1.
// Currency shows its four decimals, so 12.5 is "12.5000". The null lambda names its return type
// because std::visit needs the same one from each lambda.
QString Variant::ToString() const {
    return std::visit(
        Overloaded{
            [&](EmptyTag) { return QString(); },
            [&](NullTag) -> QString { FailConversion("texto"); },
            [](float v) { return QString::number(v, 'g', 7); },
            [](double v) { return QString::number(v, 'g', 15); },
            [](Currency v) { return QString::number(v.ToDouble(), 'f', 4); },
            [](TDateTime v) { return v.ToIso(); },
            [](const OleText& v) { return v.text; },
            [](const QString& v) { return v; },
            [](bool v) { return v ? QStringLiteral("True") : QStringLiteral("False"); },
            [](std::int8_t v) { return QString::number(static_cast<int>(v)); },
            [](std::uint8_t v) { return QString::number(static_cast<unsigned>(v)); },
            [](auto v) { return QString::number(v); },
        },
        m_value);
}

TDateTime Variant::ToDateTime() const {
    if (const TDateTime* d = std::get_if<TDateTime>(&m_value)) {
        return *d;
    }
    if (IsText()) {
        // Text must be in ISO form; "45000" is refused although the number 45000 is accepted as a
        // day count.
        if (auto parsed = TDateTime::FromIso(ToString().trimmed())) {
            return *parsed;
        }
        FailConversion("fecha");
    }
    if (IsNull()) {
        FailConversion("fecha");
    }
    // Other kinds count as days, so Empty becomes day 0, 30 December 1899.
    return TDateTime(ToDouble());
}

bool operator==(const Variant& a, const Variant& b) {
    const VarType ta = a.Type();
    const VarType tb = b.Type();
    // Empty equals only Empty and null only null; neither equals 0 or a blank text.
    if (ta == VarType::Empty || tb == VarType::Empty || ta == VarType::Null ||
        tb == VarType::Null) {
        return ta == tb;
    }
    // Two texts compare by their characters, COM or native alike: "1" and "1.0" differ here,
    // though both equal the number 1.
    if (a.IsText() && b.IsText()) {
        return a.ToString() == b.ToString();
    }
    if (a.IsIntegral() && b.IsIntegral()) {
        // Compared wide enough that no 64-bit value of either sign is cut.
        const auto wide = [](const Variant& v) -> __int128 {
            // Read straight from the storage, because ToInt64 raises for values above the int64
            // maximum.
            if (const auto* u = std::get_if<std::uint64_t>(&v.m_value)) {
                return static_cast<__int128>(*u);
            }
            return static_cast<__int128>(v.ToInt64());
        };
        return wide(a) == wide(b);
    }
    // A text meets a number: it is equal only when it reads as that same number.
    double da = 0;
    double db = 0;
    if (a.IsText() && !TextToDouble(a.ToString(), da)) {
        return false;
    }
    if (b.IsText() && !TextToDouble(b.ToString(), db)) {
        return false;
    }
    if (!a.IsText()) {
        // Cannot raise: null was answered above and text is excluded.
        da = a.ToDouble();
    }
    if (!b.IsText()) {
        db = b.ToDouble();
    }
    return da == db;
}

} // namespace qv
