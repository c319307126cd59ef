#pragma once

class QWidget;

// The objects the load creates, behind one seam: each unit of the module that is part of this
// build is created here, in the load's order, through CrearConReferencia (CGnCalenCrear.h), so
// that its module-wide reference is set before its construction runs. A unit joins the module
// by being created in its function below; the load sequence in CGnCalen.cpp does not change.

namespace CGnCalen {

// The calendar data module DtmGnCalen.
void CrearDtmGnCalen();
// The main calendar form FrmGnCalen; raises when no main form can be created.
void CrearFrmGnCalen();
// The three calendar-type dialogs, in this order: FrmTipca, FrmTipcaEdit, FrmTipcaDel.
void CrearFrmTipca();
void CrearFrmTipcaEdit();
void CrearFrmTipcaDel();

// The main form once it exists (the load returns its window), or nullptr.
QWidget* FormaPrincipal();

// The base form's height and size changes of the main form.
void CambiarAlturaDeForma(QWidget* pFrmForma, int pInAltura);
void CambiarTamanoDeForma(QWidget* pFrmForma, int pInA, int pInB);

// Closes and frees the main form, then the delete, rename and new-type dialogs, then frees the
// data module; each reference is emptied. Objects that do not exist are skipped, so this also
// clears what a failed load left behind.
void LiberarObjetos();

} // namespace CGnCalen
