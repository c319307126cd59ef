#include "host/HostModule.h"

#include <dlfcn.h>

namespace {

// A counted wide string that lives for one call; the module copies what it keeps.
class TCountedText {
public:
    explicit TCountedText(const QString& pStTexto)
        : m_texto(QvAllocWideString(reinterpret_cast<const QvWideChar*>(pStTexto.utf16()),
                                    static_cast<uint32_t>(pStTexto.size()))) {}
    ~TCountedText() {
        // The password passes through here too: its copy is wiped before it is freed.
        if (m_texto != nullptr) {
            volatile QvWideChar* lPtTexto = m_texto;
            for (uint32_t i = 0, n = QvWideStringLength(m_texto); i < n; ++i) {
                lPtTexto[i] = 0;
            }
        }
        QvFreeWideString(m_texto);
    }
    TCountedText(const TCountedText&) = delete;
    TCountedText& operator=(const TCountedText&) = delete;
    const QvWideChar* get() const { return m_texto; }

private:
    QvWideString m_texto;
};

} // namespace

std::optional<QString> THostModule::Abrir(const QString& pStRuta) {
    m_biblioteca = dlopen(pStRuta.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (m_biblioteca == nullptr) {
        return QStringLiteral("No se pudo abrir el módulo «%1»: %2")
            .arg(pStRuta, QString::fromLocal8Bit(dlerror()));
    }
    struct {
        void** destino;
        const char* nombre;
    } lRcExports[] = {
        {reinterpret_cast<void**>(&m_cargar), "QOpLoadDll"},
        {reinterpret_cast<void**>(&m_descargar), "QOpUnLoadDll"},
        {reinterpret_cast<void**>(&m_cambiarTamano), "CambiarTamano"},
        {reinterpret_cast<void**>(&m_ultimoError), "QOpUltimoError"},
    };
    for (const auto& lRcExport : lRcExports) {
        *lRcExport.destino = dlsym(m_biblioteca, lRcExport.nombre);
        if (*lRcExport.destino == nullptr) {
            return QStringLiteral("El módulo «%1» no es un módulo de la suite: le falta la "
                                  "función %2.")
                .arg(pStRuta, QString::fromLatin1(lRcExport.nombre));
        }
    }
    return std::nullopt;
}

QvWindowHandle THostModule::Cargar(const TLoadValues& pValues, QString& pStError) {
    TCountedText a(pValues.protocolo), b(pValues.alias), c(pValues.servidor), d(pValues.usuario),
        e(pValues.clave), f(pValues.empresa), g(pValues.parametros), h(pValues.cliente);
    m_intentado = true;
    const QvWindowHandle lHandle =
        m_cargar(0, a.get(), b.get(), c.get(), d.get(), e.get(), f.get(), g.get(), h.get());
    if (lHandle == 0) {
        pStError = UltimoError();
        if (pStError.isEmpty()) {
            pStError = QStringLiteral("El módulo no devolvió su ventana y no dijo por qué.");
        }
        return 0;
    }
    m_cargado = true;
    return lHandle;
}

std::optional<QString> THostModule::CambiarTamano(int pInAncho, int pInAlto) {
    if (!m_cargado) {
        return std::nullopt;
    }
    m_cambiarTamano(pInAncho, pInAlto);
    const QString lStError = UltimoError();
    if (lStError.isEmpty()) {
        return std::nullopt;
    }
    return lStError;
}

void THostModule::Descargar() {
    if (!m_intentado) {
        return;
    }
    m_intentado = false;
    m_cargado = false;
    m_descargar();
}

QString THostModule::UltimoError() const {
    QvWideString lStTexto = m_ultimoError();
    if (lStTexto == nullptr) {
        return QString();
    }
    const QString lStCopia = QString::fromUtf16(lStTexto, QvWideStringLength(lStTexto));
    QvFreeWideString(lStTexto);
    return lStCopia;
}
