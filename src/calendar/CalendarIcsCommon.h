#pragma once

#include <libical/ical.h>

#include <memory>
#include <mutex>

// What the iCalendar reader and writer share: our own properties and libical's setup.
namespace qv::calendar::files::ics {

// Our own properties: the kind and flag of a day, which an all-day event cannot say, so that a
// file of ours reads back exactly as it was written. Other programs ignore them.
inline constexpr const char* kTipDias = "X-QGN-TIP-DIAS";
inline constexpr const char* kIndLabo = "X-QGN-IND-LABO";

// libical aborts on some errors unless told otherwise, and the setting is the library's own.
inline void QuietErrors() {
    static std::once_flag once;
    std::call_once(once, [] { icalerror_set_errors_are_fatal(0); });
}

struct ComponentDeleter {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using Component = std::unique_ptr<icalcomponent, ComponentDeleter>;

} // namespace qv::calendar::files::ics
