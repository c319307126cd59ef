#pragma once

#include <QCoreApplication>
#include <QObject>
#include <new>
#include <type_traits>
#include <utility>

// Creation of the module's objects as the application object of a desktop suite does it: the
// module-wide reference points at the object before its construction runs, because the main
// form's own creation already reaches the main form through its reference. A construction that
// fails empties the reference, frees the memory and lets the error go on to the caller.
//
// An object with a creation event (a form's DoCreate) raises it right after construction, still
// inside the creation, so a failing OnCreate also empties the reference and frees the object.
// Objects that are no widgets are given to the Qt application object, the owner of the
// module's objects in this process; widgets stay top-level windows, for the host embeds them.

namespace CGnCalen {

template <class T>
concept TieneEventoDeCreacion = requires(T& pObjeto) {
    pObjeto.DoCreate();
};

template <class T, class... TArgs> void CrearConReferencia(T*& pRef, TArgs&&... pArgs) {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                  "the object is freed with plain delete, so it must use the default alignment");
    void* lMemoria = ::operator new(sizeof(T));
    pRef = static_cast<T*>(lMemoria);
    try {
        ::new (lMemoria) T(std::forward<TArgs>(pArgs)...);
    } catch (...) {
        pRef = nullptr;
        ::operator delete(lMemoria);
        throw;
    }
    T* lObjeto = std::launder(static_cast<T*>(lMemoria));
    pRef = lObjeto;
    if constexpr (std::is_base_of_v<QObject, T> && !std::is_base_of_v<class QWidget, T>) {
        if (lObjeto->parent() == nullptr) {
            lObjeto->setParent(QCoreApplication::instance());
        }
    }
    if constexpr (TieneEventoDeCreacion<T>) {
        try {
            lObjeto->DoCreate();
        } catch (...) {
            pRef = nullptr;
            delete lObjeto;
            throw;
        }
    }
}

// Frees an object and empties its reference; an empty reference is left alone.
template <class T> void LiberarReferencia(T*& pRef) {
    T* lObjeto = pRef;
    pRef = nullptr;
    delete lObjeto;
}

} // namespace CGnCalen
