#pragma once

#include <QString>

namespace qv {

// The process-wide application object of the suite. The host keeps the current company in its
// integer Tag; modules read it. One copy per process: it lives in this shared library.
class TApplication {
public:
    int Tag = 0;
    // The name the suite's boxes carry as their title: the loaded module's program, which sets
    // it; empty, the process's own display name.
    QString Title;
};

TApplication& Application();

} // namespace qv
