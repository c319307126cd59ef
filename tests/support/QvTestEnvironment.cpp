// Linked into every test program: before main runs, widgets get the offscreen platform and the
// tests learn where the source and build trees are, whether ctest or a person starts them.
#include <cstdlib>

namespace {

struct TestEnvironment {
    TestEnvironment() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("QV_SOURCE_DIR", QV_TEST_SOURCE_DIR, 0);
        setenv("QV_BINARY_DIR", QV_TEST_BINARY_DIR, 0);
    }
};

const TestEnvironment kEnvironment;

} // namespace
