/*
 * Opens a client dataset for a list of values given by position, doing the work of closing and
 * reopening only when the values differ from those already in place. AbrirConsultaConParametros
 * checks the count, asks PuedeSeguirAbierta whether the open data still answers the request, and
 * otherwise closes, assigns, verifies and opens. Assignment goes first by the parameter's declared
 * type and falls back to the kind of the value. The only state is in the dataset itself, whose
 * parameters serve as the record of the last opening.
 */
#include "module/UtilQuorva/UtilQuorvaConsultas.h"

#include "toolkit/types/QvException.h"

namespace {

// Compares by position, so the caller must first have checked that there are no more values than
// parameters. Only the parameters that received a value are compared: with two values and three
// parameters, the third has no say.
bool PuedeSeguirAbierta(const SClientDataSet& pQuery, const qv::VariantArray& pVaValores) {
    if (!pQuery.Active() || pVaValores.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < pVaValores.size(); ++i) {
        const qv::Variant& valor = pVaValores[i];
        if (valor.IsEmptyOrNull()) {
            return false;
        }
        const qv::Variant& actual = pQuery.Params()[static_cast<int>(i)].Value();
        if (actual.IsEmptyOrNull() || !(valor == actual)) {
            return false;
        }
    }
    return true;
}

// Keeps the low 16 bits instead of failing on a larger number: 70000 becomes 4464, and 40000
// becomes -25536 because the top bit is read as the sign.
std::int16_t CortarA16Bits(const qv::Variant& pVaValor) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(pVaValor.ToInt() & 0xFFFF));
}

// Declared types outside the usual ones take the value by its own kind.
void AsignarPorTipoDeValor(qv::TParam& pParam, const qv::Variant& pVaValor) {
    switch (pVaValor.Type()) {
    case qv::VarType::Smallint:
        pParam.SetAsSmallInt(CortarA16Bits(pVaValor));
        return;
    case qv::VarType::Integer:
    case qv::VarType::ShortInt:
    case qv::VarType::Byte:
    case qv::VarType::Word:
    case qv::VarType::LongWord:
    case qv::VarType::UInt64:
        pParam.SetAsInteger(pVaValor.ToInt());
        return;
    case qv::VarType::Single:
    case qv::VarType::Double:
    case qv::VarType::Currency:
        pParam.SetAsFloat(pVaValor.ToDouble());
        return;
    case qv::VarType::Date:
        pParam.SetAsDateTime(pVaValor.ToDateTime());
        return;
    case qv::VarType::OleStr:
    case qv::VarType::UString:
        pParam.SetAsString(pVaValor.ToString());
        return;
    default:
        break;
    }
    // The declared type is cleared before the value goes in as it is, since no typed setter above
    // matches its kind.
    pParam.SetDataType(qv::ftUnknown);
    pParam.SetValue(pVaValor);
}

void AsignarValor(qv::TParam& pParam, const qv::Variant& pVaValor) {
    switch (pParam.DataType()) {
    case qv::ftString:
        pParam.SetAsString(pVaValor.ToString());
        return;
    case qv::ftSmallint:
        pParam.SetAsSmallInt(CortarA16Bits(pVaValor));
        return;
    case qv::ftInteger:
    case qv::ftWord:
    case qv::ftLongWord:
    case qv::ftShortint:
    case qv::ftByte:
        pParam.SetAsInteger(pVaValor.ToInt());
        return;
    case qv::ftFloat:
    case qv::ftCurrency:
    case qv::ftSingle:
        pParam.SetAsFloat(pVaValor.ToDouble());
        return;
    case qv::ftDate:
        pParam.SetAsDate(pVaValor.ToDateTime());
        return;
    case qv::ftDateTime:
        pParam.SetAsDateTime(pVaValor.ToDateTime());
        return;
    default:
        break;
    }
    AsignarPorTipoDeValor(pParam, pVaValor);
}

} // namespace

void AbrirConsultaConParametros(SClientDataSet& pQuery, const qv::VariantArray& pVaValores) {
    qv::TParams& params = pQuery.Params();
    // Must come before any indexing, here and in PuedeSeguirAbierta; fewer values than parameters
    // are accepted.
    if (static_cast<int>(pVaValores.size()) > params.Count()) {
        throw qv::EDatabaseError(
            QStringLiteral("La consulta %1 tiene %2 parámetros y recibió %3 valores")
                .arg(pQuery.Name())
                .arg(params.Count())
                .arg(pVaValores.size()));
    }
    if (!PuedeSeguirAbierta(pQuery, pVaValores)) {
        pQuery.Close();
        for (std::size_t i = 0; i < pVaValores.size(); ++i) {
            if (!pVaValores[i].IsEmptyOrNull()) {
                AsignarValor(params[static_cast<int>(i)], pVaValores[i]);
            }
        }
        // Walks the whole parameter list, so it also catches input parameters beyond the last
        // value given. The dataset is already closed here and stays closed when this throws; the
        // message counts from 1.
        for (int i = 0; i < params.Count(); ++i) {
            if (params[i].ParamType() == qv::ptInput && params[i].IsNull()) {
                throw qv::EDatabaseError(
                    QStringLiteral("No se ha asignado el parámetro %1 de la consulta %2")
                        .arg(i + 1)
                        .arg(pQuery.Name()));
            }
        }
        pQuery.Open();
    }
    if (pQuery.Active() && !pQuery.IsEmpty()) {
        pQuery.First();
    }
}
