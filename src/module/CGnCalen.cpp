// The library's exported functions: the only way into the module. Each one runs the module's
// code inside one guard that turns an error into the empty result plus the text QOpUltimoError
// gives, since no exception may cross into the host.

#define QV_BUILDING_PLUGIN 1
#include "quorva/QuorvaPlugin.h"

#include "module/CGnCalenObjetos.h"
#include "module/UtilQuorva/UtilQuorvaParametros.h"
#include "suite/OQGnProceOP/Ugnproce.h"
#include "toolkit/types/QvException.h"

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QWidget>
#include <exception>

namespace {

// The alternative server's identity, also handed out by address from the W queries: these
// arrays are the module-owned constant texts, valid while the library is loaded.
constexpr char16_t kStServerGUID[] = u"{58356B6A-2DBD-4B86-8B5D-033D6DDF49C2}";
constexpr char16_t kStServerName[] = u"QGnCalen.QGnCalenDmr";
constexpr char16_t kStServerGUIDNet[] = u"{B94D3C2C-858D-4318-9BAA-FF4DAEE03C55}";
constexpr char16_t kStServerNameNet[] = u"QGnCalenBD.QGnCalen";
constexpr char16_t kStPublicKeyToken[] = u"0b7d19c4e2a65f38";

// The main form for the resize entry points, set once all the load's objects exist. A guarded
// pointer, since the host holds the embedded window and may destroy it first.
QPointer<QWidget> gFrmPrincipal;

QString gStUltimoError;
bool gBoHayError = false;

QString DeTextoContado(const QvWideChar* pStTexto) {
    if (pStTexto == nullptr) {
        return QString();
    }
    return QString::fromUtf16(pStTexto, QvWideStringLength(pStTexto));
}

QString DeTextoTerminado(const QvWideChar* pStTexto) {
    if (pStTexto == nullptr) {
        return QString();
    }
    return QString::fromUtf16(pStTexto);
}

QvWideString ATextoContado(const QString& pStTexto) {
    return QvAllocWideString(reinterpret_cast<const QvWideChar*>(pStTexto.utf16()),
                             static_cast<uint32_t>(pStTexto.size()));
}

// Runs one entry point's work; an error is kept for QOpUltimoError and the caller gets
// `pFallo`. Nothing below is allowed to throw past this point.
template <class TResultado, class TAccion>
TResultado Proteger(TResultado pFallo, const QString& pStQue, TAccion&& pAccion) noexcept {
    gBoHayError = false;
    gStUltimoError.clear();
    try {
        return pAccion();
    } catch (const qv::Exception& e) {
        gStUltimoError = e.Message();
    } catch (const std::bad_alloc&) {
        gStUltimoError = QStringLiteral("No hay memoria suficiente para %1.").arg(pStQue);
    } catch (const std::exception& e) {
        gStUltimoError = QStringLiteral("Error inesperado al %1: %2")
                             .arg(pStQue, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        gStUltimoError = QStringLiteral("Error inesperado al %1.").arg(pStQue);
    }
    gBoHayError = true;
    return pFallo;
}

template <class TAccion> void ProtegerSinResultado(const QString& pStQue, TAccion&& pAccion) {
    Proteger(0, pStQue, [&] {
        pAccion();
        return 0;
    });
}

// The module's windows need the host's widget application, on its user-interface thread.
void VerificarAplicacion() {
    auto* lApp = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (lApp == nullptr) {
        throw qv::Exception(QStringLiteral(
            "El módulo Calendarios necesita que el programa anfitrión cree una aplicación Qt "
            "con ventanas (QApplication) antes de cargarlo."));
    }
    if (QThread::currentThread() != lApp->thread()) {
        throw qv::Exception(QStringLiteral(
            "El módulo Calendarios debe cargarse desde el hilo de la interfaz del programa "
            "anfitrión."));
    }
}

struct TRcValoresDeCarga {
    QString gStProtocolo, gStAlias, gStServidor, gStUsuario, gStClave, gStEmpresa, gStParametros,
        gStCliente;
};

void AsignarIdentidadDelServidor() {
    gStServerGUID = QString::fromUtf16(kStServerGUID);
    gStServerName = QString::fromUtf16(kStServerName);
    gStServerGUIDNet = QString::fromUtf16(kStServerGUIDNet);
    gStServerNameNet = QString::fromUtf16(kStServerNameNet);
    gStPublicKeyToken = QString::fromUtf16(kStPublicKeyToken);
}

// "version;date": the text up to the first ";" and the text between it and a second one;
// anything after a second ";" is dropped, and no ";" leaves the date empty.
void SepararVersionYFechaCliente(const QString& pStCliente) {
    const QStringList lSlPartes = pStCliente.split(u';');
    gStVersionCliente = lSlPartes.value(0);
    gStFechaCliente = lSlPartes.value(1);
}

QvWindowHandle Cargar(const TRcValoresDeCarga& pValues) {
    if (gFrmPrincipal) {
        throw qv::Exception(QStringLiteral(
            "El módulo Calendarios ya está cargado; descárguelo antes de volver a cargarlo."));
    }
    gStParSrv = pValues.gStServidor;
    gStParUsu = pValues.gStUsuario;
    gStParPas = pValues.gStClave;
    gStParEmp = pValues.gStEmpresa;
    gStParHpv = pValues.gStParametros;
    gStAliasCnx = pValues.gStAlias;
    if (!RecortarTexto(gStParHpv).isEmpty()) {
        SepararParametrosHpv(gStParHpv);
    }
    gStProtocolo = pValues.gStProtocolo;
    AsignarIdentidadDelServidor();
    SepararVersionYFechaCliente(pValues.gStCliente);

    VerificarAplicacion();
    // What a failed load left behind goes first, so a second attempt creates each object once.
    CGnCalen::LiberarObjetos();
    CGnCalen::CrearDtmGnCalen();
    CGnCalen::CrearFrmGnCalen();
    CGnCalen::CrearFrmTipca();
    CGnCalen::CrearFrmTipcaEdit();
    CGnCalen::CrearFrmTipcaDel();

    QWidget* lFrmPrincipal = CGnCalen::FormaPrincipal();
    if (lFrmPrincipal == nullptr) {
        throw qv::Exception(
            QStringLiteral("El módulo Calendarios no creó su formulario principal."));
    }
    gFrmPrincipal = lFrmPrincipal;
    return static_cast<QvWindowHandle>(lFrmPrincipal->winId());
}

// Decimal integer of 32 bits, with an optional sign and nothing else around it.
int ConvertirEntero(const QString& pStTexto) {
    bool lBoValido = false;
    const int lInValor = pStTexto.toInt(&lBoValido, 10);
    const bool lBoSoloDigitos =
        !pStTexto.isEmpty() && !pStTexto.front().isSpace() && !pStTexto.back().isSpace();
    if (!lBoValido || !lBoSoloDigitos) {
        throw qv::EConvertError(QStringLiteral("'%1' no es un valor entero válido").arg(pStTexto));
    }
    return lInValor;
}

void RequerirFormaCargada() {
    if (!gFrmPrincipal) {
        throw qv::Exception(
            QStringLiteral("El módulo Calendarios no está cargado; no hay formulario que "
                           "cambiar de tamaño."));
    }
}

const QvWideChar* Constante(const QvWideChar** pStTexto, const char16_t* pStValor) {
    if (pStTexto != nullptr) {
        *pStTexto = pStValor;
    }
    return pStValor;
}

const QString kStCargar = QStringLiteral("cargar el módulo Calendarios");

} // namespace

extern "C" {

QvWindowHandle QOpLoadDll(int32_t, const QvWideChar* protocolo, const QvWideChar* alias,
                          const QvWideChar* servidor, const QvWideChar* usuario,
                          const QvWideChar* clave, const QvWideChar* empresa,
                          const QvWideChar* parametros, const QvWideChar* cliente) noexcept {
    return Proteger<QvWindowHandle>(0, kStCargar, [&] {
        return Cargar({DeTextoContado(protocolo), DeTextoContado(alias), DeTextoContado(servidor),
                       DeTextoContado(usuario), DeTextoContado(clave), DeTextoContado(empresa),
                       DeTextoContado(parametros), DeTextoContado(cliente)});
    });
}

QvWindowHandle QV_PLUGIN_STDCALL QOpLoadDllW(int32_t, const QvWideChar* protocolo,
                                             const QvWideChar* alias, const QvWideChar* servidor,
                                             const QvWideChar* usuario, const QvWideChar* clave,
                                             const QvWideChar* empresa,
                                             const QvWideChar* parametros,
                                             const QvWideChar* cliente) noexcept {
    return Proteger<QvWindowHandle>(0, kStCargar, [&] {
        return Cargar({DeTextoTerminado(protocolo), DeTextoTerminado(alias),
                       DeTextoTerminado(servidor), DeTextoTerminado(usuario),
                       DeTextoTerminado(clave), DeTextoTerminado(empresa),
                       DeTextoTerminado(parametros), DeTextoTerminado(cliente)});
    });
}

void QOpUnLoadDll(void) noexcept {
    ProtegerSinResultado(QStringLiteral("descargar el módulo Calendarios"), [] {
        gFrmPrincipal = nullptr;
        CGnCalen::LiberarObjetos();
    });
}

void CambiarAltura(int32_t altura) noexcept {
    ProtegerSinResultado(QStringLiteral("cambiar la altura del módulo Calendarios"), [&] {
        RequerirFormaCargada();
        CGnCalen::CambiarAlturaDeForma(gFrmPrincipal, altura);
    });
}

void CambiarTamano(int32_t a, int32_t b) noexcept {
    ProtegerSinResultado(QStringLiteral("cambiar el tamaño del módulo Calendarios"), [&] {
        RequerirFormaCargada();
        CGnCalen::CambiarTamanoDeForma(gFrmPrincipal, a, b);
    });
}

void QV_PLUGIN_STDCALL CambiarTamanoW(const QvWideChar* a, const QvWideChar* b) noexcept {
    ProtegerSinResultado(QStringLiteral("cambiar el tamaño del módulo Calendarios"), [&] {
        const int lInA = ConvertirEntero(DeTextoContado(a));
        const int lInB = ConvertirEntero(DeTextoContado(b));
        RequerirFormaCargada();
        CGnCalen::CambiarTamanoDeForma(gFrmPrincipal, lInA, lInB);
    });
}

QvWideString getServerGuidNet(void) noexcept {
    return Proteger<QvWideString>(nullptr, QStringLiteral("leer la identidad del servidor"), [] {
        return ATextoContado(QString::fromUtf16(kStServerGUIDNet));
    });
}

QvWideString getServerNameNet(void) noexcept {
    return Proteger<QvWideString>(nullptr, QStringLiteral("leer la identidad del servidor"), [] {
        return ATextoContado(QString::fromUtf16(kStServerNameNet));
    });
}

QvWideString getServerPublicT(void) noexcept {
    return Proteger<QvWideString>(nullptr, QStringLiteral("leer la identidad del servidor"), [] {
        return ATextoContado(QString::fromUtf16(kStPublicKeyToken));
    });
}

const QvWideChar* QV_PLUGIN_STDCALL getServerGuidNetW(const QvWideChar** texto) noexcept {
    gBoHayError = false;
    return Constante(texto, kStServerGUIDNet);
}

const QvWideChar* QV_PLUGIN_STDCALL getServerNameNetW(const QvWideChar** texto) noexcept {
    gBoHayError = false;
    return Constante(texto, kStServerNameNet);
}

const QvWideChar* QV_PLUGIN_STDCALL getServerPublicTW(const QvWideChar** texto) noexcept {
    gBoHayError = false;
    return Constante(texto, kStPublicKeyToken);
}

QvWideString QOpUltimoError(void) noexcept {
    if (!gBoHayError) {
        return nullptr;
    }
    return ATextoContado(gStUltimoError);
}

} // extern "C"
