/*
 * Finds the form above a component through its QObject parents, enters the component in that
 * form's list, and runs user handlers so that their exceptions end in an error display.
 */
#include "toolkit/widgets/TComponent.h"

#include "toolkit/widgets/TDialogs.h"
#include "toolkit/widgets/TForm.h"

#include <QWidget>
#include <exception>

namespace qv {

TForm* FormOf(const QObject* component) {
    // The walk starts at the parent, so a form passed in yields the form around it, not itself.
    for (QObject* o = component ? component->parent() : nullptr; o; o = o->parent()) {
        if (auto* form = dynamic_cast<TForm*>(o)) {
            return form;
        }
    }
    return nullptr;
}

void RegisterComponent(QObject* component) {
    if (TForm* form = FormOf(component)) {
        form->AddComponent(component);
    }
}

void InvokeAsUser(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        ShowError(e.Message());
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    }
}

void InvokeAsUser(const TNotifyEvent& handler, QObject* sender) {
    if (!handler) {
        return;
    }
    InvokeAsUser([&] { handler(sender); });
}

} // namespace qv
