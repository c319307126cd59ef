/*
 * Converts values between a dataset's records and the types callers ask for. A field keeps no
 * value of its own: reads fetch column m_column from the dataset, and the typed setters lead to
 * SetValue, where Coerce converts the value to the field's type or raises before the dataset
 * receives it. Typed readers turn null into a plain default. The collections at the end look up
 * fields and definitions by name, ignoring case.
 */
#include "toolkit/data/TField.h"

#include "toolkit/data/TDataSet.h"

#include "toolkit/types/QvException.h"
#include <limits>

namespace qv {

namespace {

// Checks in 64 bits, bounds included, so that the caller's narrowing cast cannot wrap. Writing 300
// to an ftByte field raises here; the bare cast would have stored 44.
Variant CheckedInteger(const TField& field, const Variant& value, std::int64_t low,
                       std::int64_t high) {
    const std::int64_t v = value.ToInt64();
    if (v < low || v > high) {
        throw EDatabaseError(
            QStringLiteral("El valor %1 está fuera del rango del campo '%2' (%3 a %4)")
                .arg(v)
                .arg(field.DisplayLabel())
                .arg(low)
                .arg(high));
    }
    return Variant(static_cast<long long>(v));
}

// Dates typed the way a Spanish user writes them: "dd/MM/yyyy", optionally with "HH:mm" or
// "HH:mm:ss"; the protocol's ISO form is accepted too.
std::optional<TDateTime> ParseDateText(const QString& text) {
    const QString t = text.trimmed();
    if (auto iso = TDateTime::FromIso(t)) {
        return iso;
    }
    // Each format must match the whole text. "05/03/2024" fails the two that need a time and is
    // read by the last as 5 March 2024; that one also takes "5/3/2024".
    for (const char* format : {"dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy HH:mm", "d/M/yyyy"}) {
        const QDateTime dt = QDateTime::fromString(t, QString::fromLatin1(format));
        if (dt.isValid()) {
            return TDateTime::FromQDateTime(dt);
        }
    }
    return std::nullopt;
}

bool IsTextType(TFieldType type) {
    return type == ftString || type == ftFixedChar || type == ftWideString;
}

} // namespace

TField::TField(TDataSet& dataSet, const QString& fieldName, TFieldType dataType, int size)
    : m_dataSet(&dataSet), m_fieldName(fieldName), m_dataType(dataType), m_size(size),
      m_fixedChar(dataType == ftFixedChar) {}

TField::~TField() = default;

// Place in the field list, or -1 if it is not there. It is separate from m_column, which is the
// place of the value in a record.
int TField::Index() const {
    return m_dataSet->Fields().IndexOf(this);
}

// A width set explicitly wins, then the size of a text field, so an ftString of size 40 gives 40;
// anything else gets 10.
int TField::DisplayWidth() const {
    if (m_displayWidth > 0) {
        return m_displayWidth;
    }
    if (IsTextType(m_dataType) && m_size > 0) {
        return m_size;
    }
    if (m_dataType == ftDate || m_dataType == ftDateTime) {
        return 10;
    }
    return 10;
}

Variant TField::Value() const {
    m_dataSet->CheckActive();
    return m_dataSet->ReadColumn(m_column);
}

Variant TField::OldValue() const {
    m_dataSet->CheckActive();
    return m_dataSet->ReadOldColumn(m_column);
}

bool TField::IsNull() const {
    return Value().IsEmptyOrNull();
}

// Coerce runs before WriteColumn is entered, so a refused value never reaches the record.
void TField::SetValue(const Variant& value) {
    m_dataSet->WriteColumn(*this, Coerce(value));
}

// Also used by Locate on the value it searches for, so a change here affects both what is stored
// and what is found. Null passes through for each type and never reaches a conversion or a range
// check.
Variant TField::Coerce(const Variant& value) const {
    if (value.IsEmptyOrNull()) {
        return Variant::Null();
    }
    switch (m_dataType) {
    case ftSmallint:
        return Variant(static_cast<std::int16_t>(
            CheckedInteger(*this, value, std::numeric_limits<std::int16_t>::min(),
                           std::numeric_limits<std::int16_t>::max())
                .ToInt64()));
    case ftShortint:
        return Variant(static_cast<std::int8_t>(CheckedInteger(*this, value, -128, 127).ToInt64()));
    case ftByte:
        return Variant(static_cast<std::uint8_t>(CheckedInteger(*this, value, 0, 255).ToInt64()));
    case ftWord:
        return Variant(
            static_cast<std::uint16_t>(CheckedInteger(*this, value, 0, 65535).ToInt64()));
    case ftInteger:
    case ftAutoInc:
        return Variant(static_cast<std::int32_t>(
            CheckedInteger(*this, value, std::numeric_limits<std::int32_t>::min(),
                           std::numeric_limits<std::int32_t>::max())
                .ToInt64()));
    case ftLongWord:
        return Variant(static_cast<std::uint32_t>(
            CheckedInteger(*this, value, 0, std::numeric_limits<std::uint32_t>::max()).ToInt64()));
    case ftLargeint:
        return Variant(static_cast<long long>(value.ToInt64()));
    case ftFloat:
    case ftSingle:
    case ftBCD:
    case ftFMTBcd:
        return Variant(value.ToDouble());
    case ftCurrency:
        return Variant(Currency::FromDouble(value.ToDouble()));
    case ftString:
    case ftFixedChar:
    case ftWideString:
        return Variant(value.ToString());
    case ftDate:
        // Reduced with DatePart, while the two types below keep the whole value.
        return Variant(value.ToDateTime().DatePart());
    case ftTime:
    case ftDateTime:
        return Variant(value.ToDateTime());
    case ftBoolean:
        return Variant(value.ToBool());
    case ftUnknown:
        // A field of unknown type takes the value as it comes, without conversion.
        break;
    }
    return value;
}

QString TField::AsString() const {
    const Variant v = Value();
    if (v.IsEmptyOrNull()) {
        return QString();
    }
    // The test on the value's own type also catches a date held by a field of another type, such
    // as ftUnknown.
    if (m_dataType == ftDate || m_dataType == ftDateTime || v.Type() == VarType::Date) {
        const TDateTime d = v.ToDateTime();
        const QDateTime qd = d.ToQDateTime();
        // Midnight counts as having no time: 5 March 2024 at 00:00 gives "05/03/2024", and at
        // 14:30 it gives "05/03/2024 14:30:00".
        if (d.TimeFraction() == 0.0) {
            return qd.toString(QStringLiteral("dd/MM/yyyy"));
        }
        return qd.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    }
    return v.ToString();
}

void TField::SetAsString(const QString& value) {
    // Text is stored exactly as typed, blanks included. For the other types blank text clears the
    // field, since it could not be converted to a number or a date.
    if (IsTextType(m_dataType) || m_dataType == ftUnknown) {
        SetValue(Variant(value));
        return;
    }
    if (value.trimmed().isEmpty()) {
        Clear();
        return;
    }
    if (m_dataType == ftDate || m_dataType == ftDateTime || m_dataType == ftTime) {
        const auto parsed = ParseDateText(value);
        if (!parsed) {
            throw EConvertError(QStringLiteral("'%1' no es una fecha válida para el campo '%2'")
                                    .arg(value, DisplayLabel()));
        }
        SetValue(Variant(*parsed));
        return;
    }
    // Numbers and booleans are left to Coerce, which converts the text and checks integer ranges.
    SetValue(Variant(value));
}

// Null reads as 0 here, and as 0.0, a default TDateTime and false in the readers below. Call
// IsNull first where a stored zero must be told from no value.
std::int32_t TField::AsInteger() const {
    const Variant v = Value();
    return v.IsEmptyOrNull() ? 0 : v.ToInt();
}

// The field's own range still applies: 40000 raises on an ftSmallint field, whose limit is 32767.
void TField::SetAsInteger(std::int32_t value) {
    SetValue(Variant(value));
}

double TField::AsFloat() const {
    const Variant v = Value();
    return v.IsEmptyOrNull() ? 0.0 : v.ToDouble();
}

void TField::SetAsFloat(double value) {
    SetValue(Variant(value));
}

TDateTime TField::AsDateTime() const {
    const Variant v = Value();
    return v.IsEmptyOrNull() ? TDateTime() : v.ToDateTime();
}

void TField::SetAsDateTime(TDateTime value) {
    SetValue(Variant(value));
}

bool TField::AsBoolean() const {
    const Variant v = Value();
    return v.IsEmptyOrNull() ? false : v.ToBool();
}

void TField::SetAsBoolean(bool value) {
    SetValue(Variant(value));
}

// Returns the first match in list order, or null when there is none; FieldByName raises instead,
// so its callers always get a valid reference.
TField* TFields::FindField(const QString& fieldName) const {
    for (const auto& f : m_fields) {
        if (f->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0) {
            return f.get();
        }
    }
    return nullptr;
}

TField& TFields::FieldByName(const QString& fieldName) const {
    if (TField* f = FindField(fieldName)) {
        return *f;
    }
    throw EDatabaseError(QStringLiteral("%1: campo '%2' no encontrado").arg(m_owner, fieldName));
}

// Compares addresses, not names, so it finds this very object and not another field with the same
// name.
int TFields::IndexOf(const TField* field) const {
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].get() == field) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Duplicates are not refused. IndexOf returns the first match, so a second definition with the
// same name cannot be reached by name.
void TFieldDefs::Add(const QString& name, TFieldType type, int size, bool required, bool key) {
    m_defs.push_back(TFieldDef{name, type, size, required, key});
}

int TFieldDefs::IndexOf(const QString& name) const {
    for (std::size_t i = 0; i < m_defs.size(); ++i) {
        if (m_defs[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace qv
