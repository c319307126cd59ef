#include "CGnCalenObjetos.h"

#include "CGnCalenCrear.h"
#include "DGnCalen.h"
#include "QvException.h"

#include <QPointer>
#include <QWidget>

// Units that are not part of this build yet are not created: their references stay empty, and
// the main form's absence fails the load with a message the host shows.

namespace CGnCalen {

namespace {

// Watches an object the load created: the host holds the embedded main form and may destroy
// it before the unload, and a freed object must not be freed twice.
template <class T> struct TRcVigilado {
    T*& gRef;
    QPointer<QObject> gVigia;

    void Vigilar() { gVigia = gRef; }

    void CerrarYLiberar() {
        if (gRef == nullptr) {
            return;
        }
        if (!gVigia) {
            gRef = nullptr;
            return;
        }
        if constexpr (std::is_base_of_v<QWidget, T>) {
            gRef->close();
        }
        LiberarReferencia(gRef);
        gVigia = nullptr;
    }
};

TRcVigilado<TDtmGnCalen> gRcDtmGnCalen{DtmGnCalen, {}};

} // namespace

void CrearDtmGnCalen() {
    CrearConReferencia(DtmGnCalen);
    gRcDtmGnCalen.Vigilar();
}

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

void LiberarObjetos() {
    gRcDtmGnCalen.CerrarYLiberar();
}

} // namespace CGnCalen
