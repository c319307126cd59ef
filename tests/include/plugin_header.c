/* A host written in C, built with every warning as an error: the public header must serve it. */
#include "quorva/QuorvaPlugin.h"

int main(void) {
    const QvWideChar text[] = {0x48, 0x6f, 0x6c, 0x61};
    QvWideString copy = QvAllocWideString(text, 4);
    if (copy == NULL || QvWideStringLength(copy) != 4 || copy[4] != 0 ||
        memcmp(copy, text, sizeof text) != 0) {
        return 1;
    }
    QvFreeWideString(copy);
    return QvWideStringLength(NULL) == 0 ? 0 : 1;
}
