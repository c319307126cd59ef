#pragma once

#include "toolkit/types/QvException.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

namespace qv {

class TForm;

// Handlers of the desktop suite: the sender first, the same for code and user paths.
using TNotifyEvent = std::function<void(QObject* Sender)>;
using TKeyPressEvent = std::function<void(QObject* Sender, QChar& Key)>;

// A cast the caller assumed and the object does not satisfy.
class EInvalidCast : public Exception {
public:
    using Exception::Exception;
};

// Every control and component of a form registers itself with the form that owns it, in the
// order of creation, whatever panel it sits in: the lock routines walk that list.
void RegisterComponent(QObject* component);

// The form a component sits in (walking up its parents), or nullptr.
TForm* FormOf(const QObject* component);

// Runs a handler for a user's action. A failure ends the handler and goes to the error
// display of the dialog seam, since an exception must never cross Qt's event delivery.
void InvokeAsUser(const TNotifyEvent& handler, QObject* sender);
void InvokeAsUser(const std::function<void()>& action);

// Runs a handler set from code: failures reach the caller, as the suite's forms expect.
inline void Invoke(const TNotifyEvent& handler, QObject* sender) {
    if (handler) {
        handler(sender);
    }
}

} // namespace qv
