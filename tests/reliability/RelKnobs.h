#pragma once

#include <cstdlib>
#include <string>

namespace qgn::reliability {

// Sizes of the load tests: the CI tier's defaults, raised by scripts/soak.sh through the
// environment.
inline int Knob(const char* name, int fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) {
        return fallback;
    }
    const int value = std::atoi(text);
    return value > 0 ? value : fallback;
}

} // namespace qgn::reliability
