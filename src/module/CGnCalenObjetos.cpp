#include "CGnCalenObjetos.h"

#include "CGnCalenCrear.h"
#include "QvException.h"

#include <QWidget>

// Units that are not part of this build yet are not created: their references stay empty, and
// the main form's absence fails the load with a message the host shows.

namespace CGnCalen {

void CrearDtmGnCalen() {}

void CrearFrmGnCalen() {
    throw qv::Exception(QStringLiteral(
        "El formulario principal de Calendarios (FrmGnCalen) no está disponible en esta "
        "compilación del módulo."));
}

void CrearFrmTipca() {}
void CrearFrmTipcaEdit() {}
void CrearFrmTipcaDel() {}

QWidget* FormaPrincipal() {
    return nullptr;
}

void CambiarAlturaDeForma(QWidget* pFrmForma, int pInAltura) {
    pFrmForma->resize(pFrmForma->width(), pInAltura);
}

void CambiarTamanoDeForma(QWidget* pFrmForma, int pInA, int pInB) {
    pFrmForma->resize(pInA, pInB);
}

void LiberarObjetos() {}

} // namespace CGnCalen
