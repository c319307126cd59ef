#pragma once

namespace qv {

// The process-wide application object of the suite. The host keeps the current company in its
// integer Tag; modules read it. One copy per process: it lives in this shared library.
class TApplication {
public:
    int Tag = 0;
};

TApplication& Application();

} // namespace qv
