#include "DataTypes.h"

namespace qv {

QString WireTypeName(TFieldType type) {
    switch (type) {
    case ftSmallint:
    case ftShortint:
    case ftByte:
        return QStringLiteral("smallint");
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLongWord:
        return QStringLiteral("integer");
    case ftLargeint:
        return QStringLiteral("int64");
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftSingle:
    case ftFMTBcd:
        return QStringLiteral("float");
    case ftString:
    case ftWideString:
        return QStringLiteral("string");
    case ftFixedChar:
        return QStringLiteral("fixedchar");
    case ftDate:
        return QStringLiteral("date");
    case ftDateTime:
    case ftTime:
        return QStringLiteral("datetime");
    case ftBoolean:
        return QStringLiteral("boolean");
    case ftUnknown:
        break;
    }
    return QStringLiteral("unknown");
}

TFieldType FieldTypeFromWireName(const QString& name) {
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("smallint")) {
        return ftSmallint;
    }
    if (n == QLatin1String("integer")) {
        return ftInteger;
    }
    if (n == QLatin1String("int64")) {
        return ftLargeint;
    }
    if (n == QLatin1String("float")) {
        return ftFloat;
    }
    if (n == QLatin1String("string")) {
        return ftString;
    }
    if (n == QLatin1String("fixedchar")) {
        return ftFixedChar;
    }
    if (n == QLatin1String("date")) {
        return ftDate;
    }
    if (n == QLatin1String("datetime")) {
        return ftDateTime;
    }
    if (n == QLatin1String("boolean")) {
        return ftBoolean;
    }
    return ftUnknown;
}

QString FieldTypeName(TFieldType type) {
    switch (type) {
    case ftString:
    case ftWideString:
        return QStringLiteral("texto");
    case ftFixedChar:
        return QStringLiteral("texto de ancho fijo");
    case ftSmallint:
        return QStringLiteral("entero de 16 bits");
    case ftShortint:
        return QStringLiteral("entero de 8 bits");
    case ftByte:
        return QStringLiteral("entero de 8 bits sin signo");
    case ftWord:
        return QStringLiteral("entero de 16 bits sin signo");
    case ftInteger:
    case ftAutoInc:
        return QStringLiteral("entero de 32 bits");
    case ftLongWord:
        return QStringLiteral("entero de 32 bits sin signo");
    case ftLargeint:
        return QStringLiteral("entero de 64 bits");
    case ftFloat:
    case ftSingle:
        return QStringLiteral("número real");
    case ftCurrency:
        return QStringLiteral("moneda");
    case ftBCD:
    case ftFMTBcd:
        return QStringLiteral("decimal");
    case ftDate:
        return QStringLiteral("fecha");
    case ftTime:
        return QStringLiteral("hora");
    case ftDateTime:
        return QStringLiteral("fecha y hora");
    case ftBoolean:
        return QStringLiteral("lógico");
    case ftUnknown:
        break;
    }
    return QStringLiteral("desconocido");
}

} // namespace qv
