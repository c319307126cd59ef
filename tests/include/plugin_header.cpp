// A host written in C++ with the strict warnings of a careful project: the public header's inline
// functions must compile cleanly there and keep their round trip.
#include "quorva/QuorvaPlugin.h"

#include <array>
#include <string_view>

int main() {
    const std::array<QvWideChar, 3> text{u'S', u'í', u'!'};
    QvWideString copy = QvAllocWideString(text.data(), static_cast<uint32_t>(text.size()));
    if (copy == nullptr || QvWideStringLength(copy) != text.size() || copy[text.size()] != 0 ||
        std::u16string_view(copy) != std::u16string_view(text.data(), text.size())) {
        return 1;
    }
    QvFreeWideString(copy);
    QvWideString empty = QvAllocWideString(nullptr, 0);
    const bool emptyHolds = empty != nullptr && QvWideStringLength(empty) == 0 && empty[0] == 0;
    QvFreeWideString(empty);
    return emptyHolds ? 0 : 1;
}
