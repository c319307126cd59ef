/*
 * Maps each declared data type to the Spanish wording used in error messages, such as the one
 * raised when a JSON value does not fit its column. Types that a reader need not tell apart share
 * a wording, so the text cannot be mapped back to one type.
 */
#include "toolkit/data/DataTypes.h"

namespace qv {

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
    // An auto-increment column is described by its storage, a 32-bit integer.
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
    // Reached for ftUnknown and for a number outside the enumeration, so the result is not empty
    // in either case.
    return QStringLiteral("desconocido");
}

} // namespace qv
