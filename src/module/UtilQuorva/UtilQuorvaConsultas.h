#pragma once

#include "suite/OQuorvaCliente/Usclientdataset.h"
#include "toolkit/types/Variant.h"

// Opens pQuery with the ordered parameter values pVaValores (value i for parameter i) and
// leaves it on its first record. An open query whose parameters already hold every value is
// kept open and only repositioned; an empty list or any empty or null value reopens it, the
// parameter of an empty or null value keeping what it held. Each value is assigned by the
// parameter's declared type (a 16-bit parameter keeps the low 16 bits, read as signed), or by
// the value's own kind when the declared type is none of the usual ones. An input parameter
// still null stops the opening with "No se ha asignado el parámetro %d de la consulta %s".
void AbrirConsultaConParametros(SClientDataSet& pQuery, const qv::VariantArray& pVaValores);
