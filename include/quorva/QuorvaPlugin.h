#ifndef QUORVA_PLUGIN_H
#define QUORVA_PLUGIN_H

/*
 * The plug-in interface of the suite's modules: what a host resolves by name after loading a
 * module, and the counted wide string that both sides hand texts over in.
 *
 * Counted wide string (QvWideString): a pointer to the first UTF-16 code unit of a text that is
 * preceded by its length in bytes (a 32-bit unsigned value) and followed by a null code unit, so
 * it may also be read as a plain null-terminated text. Whoever receives one owns it and frees
 * it with QvFreeWideString; a null pointer is the empty text. The allocation functions are
 * inline over the C library's allocator, which host and module share in one process, so a
 * string allocated on one side may be freed on the other.
 *
 * Errors: a C++ exception never crosses these functions. An entry point that fails returns its
 * empty result (a null window handle for the loads) and keeps the error's text, which the host
 * reads with QOpUltimoError. Every entry point forgets the previous error when it starts.
 */

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#ifdef __cplusplus
#define QV_PLUGIN_NOEXCEPT noexcept
/* A C++ host builds with its own warnings on, so the inline functions below cast as C++ does. */
#define QV_PLUGIN_CAST(type, value) static_cast<type>(value)
extern "C" {
#else
#include <uchar.h>
#define QV_PLUGIN_NOEXCEPT
#define QV_PLUGIN_CAST(type, value) ((type)(value))
#endif

#if defined(_WIN32)
#define QV_PLUGIN_STDCALL __stdcall
#define QV_PLUGIN_EXPORT __declspec(dllexport)
#else
#define QV_PLUGIN_STDCALL
#define QV_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

typedef char16_t QvWideChar;
typedef QvWideChar* QvWideString;

/* The main form's native window id; 0 means no window (the load failed). */
typedef uintptr_t QvWindowHandle;

static inline QvWideString QvAllocWideString(const QvWideChar* text, uint32_t length) {
    if (length > (UINT32_MAX - sizeof(uint32_t) - sizeof(QvWideChar)) / sizeof(QvWideChar)) {
        return NULL;
    }
    const size_t bytes = QV_PLUGIN_CAST(size_t, length) * sizeof(QvWideChar);
    unsigned char* block =
        QV_PLUGIN_CAST(unsigned char*, malloc(sizeof(uint32_t) + bytes + sizeof(QvWideChar)));
    if (block == NULL) {
        return NULL;
    }
    const uint32_t prefix = QV_PLUGIN_CAST(uint32_t, bytes);
    memcpy(block, &prefix, sizeof prefix);
    /* malloc aligns for any type, so the text after the 4-byte prefix is aligned for its units. */
    void* payload = block + sizeof(uint32_t);
    QvWideString result = QV_PLUGIN_CAST(QvWideString, payload);
    if (length > 0 && text != NULL) {
        memcpy(result, text, bytes);
    } else if (length > 0) {
        memset(result, 0, bytes);
    }
    result[length] = 0;
    return result;
}

static inline uint32_t QvWideStringLength(const QvWideChar* text) {
    if (text == NULL) {
        return 0;
    }
    const void* payload = text;
    uint32_t bytes;
    memcpy(&bytes, QV_PLUGIN_CAST(const unsigned char*, payload) - sizeof(uint32_t), sizeof bytes);
    return bytes / QV_PLUGIN_CAST(uint32_t, sizeof(QvWideChar));
}

static inline void QvFreeWideString(QvWideString text) {
    if (text != NULL) {
        void* payload = text;
        free(QV_PLUGIN_CAST(unsigned char*, payload) - sizeof(uint32_t));
    }
}

/* Entry points, by the names a host resolves. */

/* The nine load values: a value the module ignores, protocol, alias, server, user, password,
 * company, host parameter string, "client version;client date". The module copies what it
 * needs; the strings stay the caller's. */
typedef QvWindowHandle (*QOpLoadDllFn)(int32_t reservado, const QvWideChar* protocolo,
                                       const QvWideChar* alias, const QvWideChar* servidor,
                                       const QvWideChar* usuario, const QvWideChar* clave,
                                       const QvWideChar* empresa, const QvWideChar* parametros,
                                       const QvWideChar* cliente);
/* The same with plain null-terminated texts; a null pointer reads as an empty text. */
typedef QvWindowHandle(QV_PLUGIN_STDCALL* QOpLoadDllWFn)(
    int32_t reservado, const QvWideChar* protocolo, const QvWideChar* alias,
    const QvWideChar* servidor, const QvWideChar* usuario, const QvWideChar* clave,
    const QvWideChar* empresa, const QvWideChar* parametros, const QvWideChar* cliente);
typedef void (*QOpUnLoadDllFn)(void);
typedef void (*CambiarAlturaFn)(int32_t altura);
typedef void (*CambiarTamanoFn)(int32_t a, int32_t b);
/* Two counted wide strings holding decimal integers. */
typedef void(QV_PLUGIN_STDCALL* CambiarTamanoWFn)(const QvWideChar* a, const QvWideChar* b);
/* A new counted wide string that the caller frees. */
typedef QvWideString (*GetServerTextFn)(void);
/* A module-owned constant text, valid while the module is loaded; also stored through the
 * argument when it is not null. */
typedef const QvWideChar*(QV_PLUGIN_STDCALL* GetServerTextWFn)(const QvWideChar** texto);
/* The text of the error that made the last call fail, as a new counted wide string that the
 * caller frees; null when the last call did not fail. */
typedef QvWideString (*QOpUltimoErrorFn)(void);

#ifdef QV_BUILDING_PLUGIN
QV_PLUGIN_EXPORT QvWindowHandle QOpLoadDll(int32_t reservado, const QvWideChar* protocolo,
                                           const QvWideChar* alias, const QvWideChar* servidor,
                                           const QvWideChar* usuario, const QvWideChar* clave,
                                           const QvWideChar* empresa, const QvWideChar* parametros,
                                           const QvWideChar* cliente) QV_PLUGIN_NOEXCEPT;
QV_PLUGIN_EXPORT QvWindowHandle QV_PLUGIN_STDCALL
QOpLoadDllW(int32_t reservado, const QvWideChar* protocolo, const QvWideChar* alias,
            const QvWideChar* servidor, const QvWideChar* usuario, const QvWideChar* clave,
            const QvWideChar* empresa, const QvWideChar* parametros,
            const QvWideChar* cliente) QV_PLUGIN_NOEXCEPT;
QV_PLUGIN_EXPORT void QOpUnLoadDll(void) QV_PLUGIN_NOEXCEPT;
QV_PLUGIN_EXPORT void CambiarAltura(int32_t altura) QV_PLUGIN_NOEXCEPT;
QV_PLUGIN_EXPORT void CambiarTamano(int32_t a, int32_t b) QV_PLUGIN_NOEXCEPT;
QV_PLUGIN_EXPORT void QV_PLUGIN_STDCALL CambiarTamanoW(const QvWideChar* a,
                                                       const QvWideChar* b) QV_PLUGIN_NOEXCEPT;
QV_PLUGIN_EXPORT QvWideString getServerGuidNet(void) QV_PLUGIN_NOEXCEPT;
QV_PLUGIN_EXPORT QvWideString getServerNameNet(void) QV_PLUGIN_NOEXCEPT;
QV_PLUGIN_EXPORT QvWideString getServerPublicT(void) QV_PLUGIN_NOEXCEPT;
QV_PLUGIN_EXPORT const QvWideChar* QV_PLUGIN_STDCALL getServerGuidNetW(const QvWideChar** texto)
    QV_PLUGIN_NOEXCEPT;
QV_PLUGIN_EXPORT const QvWideChar* QV_PLUGIN_STDCALL getServerNameNetW(const QvWideChar** texto)
    QV_PLUGIN_NOEXCEPT;
QV_PLUGIN_EXPORT const QvWideChar* QV_PLUGIN_STDCALL getServerPublicTW(const QvWideChar** texto)
    QV_PLUGIN_NOEXCEPT;
QV_PLUGIN_EXPORT QvWideString QOpUltimoError(void) QV_PLUGIN_NOEXCEPT;
#endif

#ifdef __cplusplus
}
#endif

#endif /* QUORVA_PLUGIN_H */
