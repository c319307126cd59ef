/*
 * Builds the application object on first call and returns it thereafter.
 */
#include "toolkit/widgets/TApplication.h"

namespace qv {

TApplication& Application() {
    static TApplication application;
    return application;
}

} // namespace qv
