/*
 * Opens a module's library, looks up four entry points by name and wraps them in calls that take
 * and give Qt strings. Open has to succeed before Load, which calls through the pointers that Open
 * fills. The module reports failures through a separate last-error call, which Load and
 * CambiarTamano use after their own. Unload depends on a flag that Load sets.
 */
#include "host/HostModule.h"

#include <dlfcn.h>

namespace {

// A counted wide string that lives for one call; the module copies what it keeps.
class CountedText {
public:
    explicit CountedText(const QString& text)
        : m_text(QvAllocWideString(reinterpret_cast<const QvWideChar*>(text.utf16()),
                                   static_cast<uint32_t>(text.size()))) {}
    ~CountedText() {
        // The password passes through here too: its copy is wiped before it is freed.
        if (m_text != nullptr) {
            // Volatile keeps the compiler from dropping writes to memory that is about to be
            // freed.
            volatile QvWideChar* wiped = m_text;
            for (uint32_t i = 0, n = QvWideStringLength(m_text); i < n; ++i) {
                wiped[i] = 0;
            }
        }
        QvFreeWideString(m_text);
    }
    CountedText(const CountedText&) = delete;
    CountedText& operator=(const CountedText&) = delete;
    const QvWideChar* get() const { return m_text; }

private:
    QvWideString m_text;
};

} // namespace

std::optional<QString> HostModule::Open(const QString& path) {
    // RTLD_NOW makes an unresolved symbol fail here, with its text in dlerror, and not during a
    // later call.
    m_library = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (m_library == nullptr) {
        return QStringLiteral("No se pudo abrir el módulo «%1»: %2")
            .arg(path, QString::fromLocal8Bit(dlerror()));
    }
    struct {
        void** target;
        const char* name;
    } exports[] = {
        {reinterpret_cast<void**>(&m_load), "QOpLoadDll"},
        {reinterpret_cast<void**>(&m_unload), "QOpUnLoadDll"},
        {reinterpret_cast<void**>(&m_resize), "CambiarTamano"},
        {reinterpret_cast<void**>(&m_lastError), "QOpUltimoError"},
    };
    for (const auto& entry : exports) {
        *entry.target = dlsym(m_library, entry.name);
        if (*entry.target == nullptr) {
            return QStringLiteral("El módulo «%1» no es un módulo de la suite: le falta la "
                                  "función %2.")
                .arg(path, QString::fromLatin1(entry.name));
        }
    }
    return std::nullopt;
}

QvWindowHandle HostModule::Load(const LoadValues& values, QString& error) {
    // These live until Load returns, so the pointers stay valid for the whole call.
    CountedText a(values.protocol), b(values.alias), c(values.server), d(values.user),
        e(values.password), f(values.company), g(values.params), h(values.client);
    // Set before the call, so that Unload still runs after a load that returned 0.
    m_attempted = true;
    const QvWindowHandle handle =
        m_load(0, a.get(), b.get(), c.get(), d.get(), e.get(), f.get(), g.get(), h.get());
    if (handle == 0) {
        error = LastError();
        if (error.isEmpty()) {
            error = QStringLiteral("El módulo no devolvió su ventana y no dijo por qué.");
        }
        return 0;
    }
    m_loaded = true;
    return handle;
}

std::optional<QString> HostModule::CambiarTamano(int width, int height) {
    if (!m_loaded) {
        return std::nullopt;
    }
    m_resize(width, height);
    // The resize entry point returns nothing, so a refusal shows only in the error text.
    const QString error = LastError();
    if (error.isEmpty()) {
        return std::nullopt;
    }
    return error;
}

void HostModule::Unload() {
    if (!m_attempted) {
        return;
    }
    // Cleared first, so that a second call, such as the window's destructor after its close event,
    // stops at the check above.
    m_attempted = false;
    m_loaded = false;
    m_unload();
}

QString HostModule::LastError() const {
    QvWideString text = m_lastError();
    if (text == nullptr) {
        return QString();
    }
    const QString copy = QString::fromUtf16(text, QvWideStringLength(text));
    QvFreeWideString(text);
    return copy;
}
