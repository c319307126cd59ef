/*
 * Starts the comparison server as a child process on a port chosen beforehand. The constructor
 * returns once that port accepts connections, and throws if it does not within 20 seconds.
 */
#include "FloorServer.h"

#include <stdexcept>
#include <unistd.h>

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
