#pragma once

// The calendar plug-in opened with dlopen and its exports resolved by name, as a host does.

#include "quorva/QuorvaPlugin.h"

#include <QString>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

struct TPluginCGnCalen {
    void* gPtBiblioteca = nullptr;
    QOpLoadDllFn QOpLoadDll = nullptr;
    QOpLoadDllWFn QOpLoadDllW = nullptr;
    QOpUnLoadDllFn QOpUnLoadDll = nullptr;
    CambiarAlturaFn CambiarAltura = nullptr;
    CambiarTamanoFn CambiarTamano = nullptr;
    CambiarTamanoWFn CambiarTamanoW = nullptr;
    GetServerTextFn getServerGuidNet = nullptr;
    GetServerTextFn getServerNameNet = nullptr;
    GetServerTextFn getServerPublicT = nullptr;
    GetServerTextWFn getServerGuidNetW = nullptr;
    GetServerTextWFn getServerNameNetW = nullptr;
    GetServerTextWFn getServerPublicTW = nullptr;
    QOpUltimoErrorFn QOpUltimoError = nullptr;

    // The library stays loaded for the rest of the process: Qt keeps pointers into every
    // library that created widgets.
    static TPluginCGnCalen& Abrir() {
        static TPluginCGnCalen lPlugin(QV_CGNCALEN_PATH);
        return lPlugin;
    }

    void* Simbolo(const char* pChNombre) const { return dlsym(gPtBiblioteca, pChNombre); }

    // The text of the last failure, or an empty string when the last call did not fail.
    QString UltimoError() const {
        QvWideString lStTexto = QOpUltimoError();
        if (lStTexto == nullptr) {
            return QString();
        }
        const QString lStCopia = QString::fromUtf16(lStTexto, QvWideStringLength(lStTexto));
        QvFreeWideString(lStTexto);
        return lStCopia;
    }

private:
    explicit TPluginCGnCalen(const char* pChRuta) {
        gPtBiblioteca = dlopen(pChRuta, RTLD_NOW | RTLD_LOCAL);
        if (gPtBiblioteca == nullptr) {
            throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
        }
        Resolver(QOpLoadDll, "QOpLoadDll");
        Resolver(QOpLoadDllW, "QOpLoadDllW");
        Resolver(QOpUnLoadDll, "QOpUnLoadDll");
        Resolver(CambiarAltura, "CambiarAltura");
        Resolver(CambiarTamano, "CambiarTamano");
        Resolver(CambiarTamanoW, "CambiarTamanoW");
        Resolver(getServerGuidNet, "getServerGuidNet");
        Resolver(getServerNameNet, "getServerNameNet");
        Resolver(getServerPublicT, "getServerPublicT");
        Resolver(getServerGuidNetW, "getServerGuidNetW");
        Resolver(getServerNameNetW, "getServerNameNetW");
        Resolver(getServerPublicTW, "getServerPublicTW");
        Resolver(QOpUltimoError, "QOpUltimoError");
    }

    template <class TFn> void Resolver(TFn& pFn, const char* pChNombre) {
        pFn = reinterpret_cast<TFn>(Simbolo(pChNombre));
        if (pFn == nullptr) {
            throw std::runtime_error(std::string("export missing: ") + pChNombre);
        }
    }
};

// A counted wide string built from a QString for the duration of one call.
class TTextoContado {
public:
    explicit TTextoContado(const QString& pStTexto)
        : m_texto(QvAllocWideString(reinterpret_cast<const QvWideChar*>(pStTexto.utf16()),
                                    static_cast<uint32_t>(pStTexto.size()))) {}
    ~TTextoContado() { QvFreeWideString(m_texto); }
    TTextoContado(const TTextoContado&) = delete;
    TTextoContado& operator=(const TTextoContado&) = delete;
    const QvWideChar* get() const { return m_texto; }

private:
    QvWideString m_texto;
};
