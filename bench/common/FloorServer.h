#pragma once

#include "Process.h"

#include <memory>
#include <string>

namespace qvbench {

// The benchmark's minimal keep-alive server (qv-bench-floor-server) on a free loopback port,
// pinned to the same CPUs as the server it is compared with.
class FloorServer {
public:
    // `backend` is "--sqlite" with a file or "--pg" with a libpq conninfo.
    FloorServer(const std::string& backend, const std::string& target, int threads = 32);
    int Port() const { return port_; }

private:
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

} // namespace qvbench
