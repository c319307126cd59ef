#pragma once

#include "quorva/QuorvaPlugin.h"

#include <QString>
#include <optional>

// The nine values a host hands to a module's load entry point (the first, a value the module
// ignores, is always 0 here).
struct LoadValues {
    QString protocol, alias, server, user, password, company, params, client;
};

// One module opened by path with its exports resolved by name. The library stays mapped until
// the process ends: its widgets and Qt's metadata keep pointers into it after the unload.
class HostModule {
public:
    // Opens the library and resolves every export; returns a message when one is missing.
    std::optional<QString> Open(const QString& path);

    // Calls the load entry point; a null handle comes back with the module's error text.
    QvWindowHandle Load(const LoadValues& values, QString& error);
    // Forwards a size to the module; returns the module's error text when it refused.
    std::optional<QString> CambiarTamano(int width, int height);
    // Unloads once after a load was attempted: a failed load may have left objects that the
    // unload frees. Later calls do nothing.
    void Unload();

    bool IsLoaded() const { return m_loaded; }

private:
    QString LastError() const;

    void* m_library = nullptr;
    QOpLoadDllFn m_load = nullptr;
    QOpUnLoadDllFn m_unload = nullptr;
    CambiarTamanoFn m_resize = nullptr;
    QOpUltimoErrorFn m_lastError = nullptr;
    bool m_loaded = false;
    bool m_attempted = false;
};
