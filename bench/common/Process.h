#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace qvbench {

// A server started for one measurement and stopped (SIGTERM, then SIGKILL) when it goes out of
// scope. `cpus` pins it, so a throughput figure says how many cores it had.
class ChildProcess {
public:
    // The child's output goes to `logPath` (replaced), so a server's access log stays out of
    // the table and out of the way of the measurement.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<unsigned>& cpus,
                 const std::string& logPath);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Running();
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Runs a command to its end and returns its exit code; its errors go to ours, its ordinary
// output too unless `quiet`.
int RunCommand(const std::vector<std::string>& argv, const std::string& stdinText = {},
               bool quiet = false);

int FreeLoopbackPort();

// Where a started server's output goes: a file in the cache folder, named after it.
std::string LogPath(const std::string& name);

// Waits until something accepts connections on 127.0.0.1:port; raises after `seconds`.
void WaitForPort(int port, double seconds, ChildProcess* child);

// CPUs for a server that is measured "on 2 cores", and for the clients that load it.
std::vector<unsigned> ServerCpus();
std::vector<unsigned> ClientCpus();
void PinCurrentThread(const std::vector<unsigned>& cpus);

} // namespace qvbench
