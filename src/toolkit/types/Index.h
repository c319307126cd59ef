#pragma once

#include <cstddef>
#include <limits>

namespace qv {

// A position as the toolkit's interfaces count it (an int, -1 for none) turned into a container
// index. A negative position becomes an index no container has, so at() refuses it as it refuses
// one past the end, instead of wrapping round to a large valid-looking number.
constexpr std::size_t Index(int position) {
    return position >= 0 ? static_cast<std::size_t>(position)
                         : std::numeric_limits<std::size_t>::max();
}

} // namespace qv
