#include "module/CGnCalenObjetos.h"

#include "module/CGnCalenCrear.h"
#include "module/DGnCalen.h"
#include "module/UGnCalen.h"
#include "module/UTipcaDe.h"
#include "module/UTipcaEd.h"
#include "module/UTipcaNe.h"
#include "suite/OQGnProceOP/FrmFormaProcesos.h"
#include "toolkit/types/QvException.h"

#include <QPointer>
#include <QWidget>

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
TRcVigilado<TFrmGnCalen> gRcFrmGnCalen{FrmGnCalen, {}};
TRcVigilado<TFrmTipca> gRcFrmTipca{FrmTipca, {}};
TRcVigilado<TFrmTipcaEdit> gRcFrmTipcaEdit{FrmTipcaEdit, {}};
TRcVigilado<TFrmTipcaDel> gRcFrmTipcaDel{FrmTipcaDel, {}};

// The base form's own height and size changes when the form is the main form; another widget
// is simply resized.
TFrmFormaProcesos* FormaBase(QWidget* pFrmForma) {
    if (FrmGnCalen == nullptr || pFrmForma != FrmGnCalen) {
        return nullptr;
    }
    return FrmGnCalen;
}

} // namespace

void CrearDtmGnCalen() {
    CrearConReferencia(DtmGnCalen);
    gRcDtmGnCalen.Vigilar();
}

void CrearFrmGnCalen() {
    CrearConReferencia(FrmGnCalen);
    gRcFrmGnCalen.Vigilar();
}

void CrearFrmTipca() {
    CrearConReferencia(FrmTipca);
    gRcFrmTipca.Vigilar();
}

void CrearFrmTipcaEdit() {
    CrearConReferencia(FrmTipcaEdit);
    gRcFrmTipcaEdit.Vigilar();
}

void CrearFrmTipcaDel() {
    CrearConReferencia(FrmTipcaDel);
    gRcFrmTipcaDel.Vigilar();
}

QWidget* FormaPrincipal() {
    return FrmGnCalen;
}

void CambiarAlturaDeForma(QWidget* pFrmForma, int pInAltura) {
    if (TFrmFormaProcesos* lFrmBase = FormaBase(pFrmForma)) {
        lFrmBase->CambiarAltura(pInAltura);
        return;
    }
    pFrmForma->resize(pFrmForma->width(), pInAltura);
}

void CambiarTamanoDeForma(QWidget* pFrmForma, int pInA, int pInB) {
    if (TFrmFormaProcesos* lFrmBase = FormaBase(pFrmForma)) {
        lFrmBase->CambiarTamano(pInA, pInB);
        return;
    }
    pFrmForma->resize(pInA, pInB);
}

// The main form, then the delete, rename and new-type dialogs, then the data module.
void LiberarObjetos() {
    gRcFrmGnCalen.CerrarYLiberar();
    gRcFrmTipcaDel.CerrarYLiberar();
    gRcFrmTipcaEdit.CerrarYLiberar();
    gRcFrmTipca.CerrarYLiberar();
    // The month table goes with the main form: flagged days of this load are not written, and
    // a later load must not find them and write them into its own session.
    LiberarEstadoUGnCalen();
    gRcDtmGnCalen.CerrarYLiberar();
}

} // namespace CGnCalen
