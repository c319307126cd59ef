#include "toolkit/widgets/TComponent.h"

#include "toolkit/widgets/TDialogs.h"
#include "toolkit/widgets/TForm.h"

#include <QWidget>
#include <exception>

namespace qv {

TForm* FormaDe(const QObject* component) {
    for (QObject* o = component ? component->parent() : nullptr; o; o = o->parent()) {
        if (auto* form = dynamic_cast<TForm*>(o)) {
            return form;
        }
    }
    return nullptr;
}

void RegistrarComponente(QObject* component) {
    if (TForm* form = FormaDe(component)) {
        form->AgregarComponente(component);
    }
}

void InvocarPorUsuario(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        MostrarError(e.Message());
    } catch (const std::exception& e) {
        MostrarError(QString::fromUtf8(e.what()));
    }
}

void InvocarPorUsuario(const TNotifyEvent& handler, QObject* sender) {
    if (!handler) {
        return;
    }
    InvocarPorUsuario([&] { handler(sender); });
}

} // namespace qv
