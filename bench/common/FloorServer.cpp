#include "FloorServer.h"

#include <stdexcept>
#include <unistd.h>

#ifndef QV_FLOOR_SERVER_EXE
#define QV_FLOOR_SERVER_EXE "qv-bench-floor-server"
#endif

namespace qvbench {

FloorServer::FloorServer(const std::string& backend, const std::string& target, int threads)
    : port_(FreeLoopbackPort()) {
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{QV_FLOOR_SERVER_EXE, "--port", std::to_string(port_), "--threads",
                                 std::to_string(threads), backend, target},
        ServerCpus(), LogPath("floor-server"));
    WaitForPort(port_, 20.0, process_.get());
}

} // namespace qvbench
