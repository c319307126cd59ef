#pragma once

#include "quorva/QuorvaPlugin.h"

#include <QString>
#include <optional>

// The nine values a host hands to a module's load entry point (the first, a value the module
// ignores, is always 0 here).
struct TLoadValues {
    QString protocolo, alias, servidor, usuario, clave, empresa, parametros, cliente;
};

// One module opened by path with its exports resolved by name. The library stays mapped until
// the process ends: its widgets and Qt's metadata keep pointers into it after the unload.
class THostModule {
public:
    // Opens the library and resolves every export; returns a message when one is missing.
    std::optional<QString> Abrir(const QString& pStRuta);

    // Calls the load entry point; a null handle comes back with the module's error text.
    QvWindowHandle Cargar(const TLoadValues& pValues, QString& pStError);
    // Forwards a size to the module; returns the module's error text when it refused.
    std::optional<QString> CambiarTamano(int pInAncho, int pInAlto);
    // Unloads once after a load was attempted: a failed load may have left objects that the
    // unload frees. Later calls do nothing.
    void Descargar();

    bool Cargado() const { return m_cargado; }

private:
    QString UltimoError() const;

    void* m_biblioteca = nullptr;
    QOpLoadDllFn m_cargar = nullptr;
    QOpUnLoadDllFn m_descargar = nullptr;
    CambiarTamanoFn m_cambiarTamano = nullptr;
    QOpUltimoErrorFn m_ultimoError = nullptr;
    bool m_cargado = false;
    bool m_intentado = false;
};
