#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace qgn::reliability {

// A qgncalen-server process serving one database on 127.0.0.1, started and killed by a test.
class ServerProcess {
public:
    ServerProcess(std::string exe, std::string dsn, std::string log,
                  std::vector<std::string> extra = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts it and waits until /v1/health answers; the milliseconds that took, -1 when it did
    // not answer within the limit.
    int Start(int limitMs = 5000);
    // SIGKILL, as a power cut or the OOM killer ends a server: nothing is flushed or closed.
    void Kill();
    // SIGTERM, as an operator stops it; the milliseconds until it exited with status 0, -1 when
    // it was still running at the limit (it is killed then) or ended otherwise.
    int Terminate(int limitMs);
    int Port() const { return m_port; }
    // What the process wrote (its log's last part), for the message of a failed start.
    std::string Output() const;
    pid_t Pid() const { return m_pid; }

private:
    std::string m_exe;
    std::string m_dsn;
    std::string m_log;
    std::vector<std::string> m_extra;
    int m_port = 0;
    pid_t m_pid = -1;
};

// A port of 127.0.0.1 that nobody listens on now.
int FreePort();

} // namespace qgn::reliability
