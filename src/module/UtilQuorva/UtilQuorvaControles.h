#pragma once

#include "toolkit/types/Variant.h"

#include <QChar>
#include <QObject>
#include <QString>
#include <QStringList>

namespace qv {
class TDBGrid;
}

// Form and data-control helpers of the utility unit: no state, user-interface thread only.
// Field names are compared exactly (same characters, same case).

// Element 0: found flag (Boolean). Element 1: zero-based index of the first match (32-bit),
// written only on a match; otherwise it stays as the caller passed it in pVaResultado.
qv::VariantArray BuscarEnArreglo(const QString& pStBuscado, const QStringList& pArCadenas,
                                 qv::VariantArray pVaResultado = {qv::Variant(), qv::Variant()});

// Locks (false) or unlocks (true) one data-aware control whose data field is in the list;
// returns true when it changed it.
bool ActivarControlDeDatos(QObject* pCoControl, bool pBoActivar, const QStringList& pArCampos);

// Applies ActivarControlDeDatos to the owner's components in their order, stopping once as
// many controls changed as the list has names. The owner may be any component: a form walks
// the components it registered, anything else the objects it holds.
void ActivarControlesDeDatos(bool pBoActivar, const QStringList& pArCampos, QObject* pCoDueno);

// The same walk over a grid's columns: unlocked columns take the tooltip background.
void ActivarColumnasDeGrid(bool pBoActivar, const QStringList& pArCampos, qv::TDBGrid* pDgGrid);

// A form's key press with key preview on: Enter moves to the next control (or the next grid
// column), letters a to z come out in capitals. Sender must be a form (EInvalidCast).
void ProcesarTeclaFormulario(QObject* Sender, QChar& Key);
