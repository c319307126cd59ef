/*
 * Runs a server executable as a child process and controls it through its pid. Start() forks,
 * sends the child's output to a log, executes the server and polls its health path, while Kill()
 * and Terminate() signal the child and reap it. m_pid is positive while there is a child to reap
 * and -1 otherwise, which lets the destructor call Kill() in either state. The port is chosen at
 * construction, so a server started again after a kill keeps its address.
 */
#include "ServerProcess.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <httplib.h>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qgn::reliability {

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the kernel for an unused port, and getsockname() then tells which it chose. The
    // socket is closed before returning, so the caller gets a number and not a reservation.
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("no free port on 127.0.0.1");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

ServerProcess::ServerProcess(std::string exe, std::string dsn, std::string log,
                             std::vector<std::string> extra)
    : m_exe(std::move(exe)), m_dsn(std::move(dsn)), m_log(std::move(log)),
      m_extra(std::move(extra)), m_port(FreePort()) {}

ServerProcess::~ServerProcess() {
    Kill();
}

int ServerProcess::Start(int limitMs) {
    const auto begun = std::chrono::steady_clock::now();
    std::vector<std::string> args = {m_exe, "serve",    "--db",
                                     m_dsn, "--listen", "127.0.0.1:" + std::to_string(m_port)};
    args.insert(args.end(), m_extra.begin(), m_extra.end());
    m_pid = ::fork();
    if (m_pid == 0) {
        // O_APPEND keeps what earlier starts wrote; stdout and stderr both go to this file.
        const int out = ::open(m_log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        // execv() needs the closing null and returns only on failure. _exit() then ends the child
        // without running the exit handlers it inherited from the test.
        argv.push_back(nullptr);
        ::execv(m_exe.c_str(), argv.data());
        ::_exit(127);
    }
    if (m_pid < 0) {
        throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
    }
    httplib::Client probe("127.0.0.1", m_port);
    probe.set_connection_timeout(0, 100000);
    while (true) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - begun)
                                 .count();
        if (auto res = probe.Get("/v1/health"); res && res->status == 200) {
            return static_cast<int>(elapsed);
        }
        // The child is left running with m_pid set, so Output() can still be read and Kill() still
        // ends it.
        if (elapsed > limitMs) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string ServerProcess::Output() const {
    std::ifstream log(m_log);
    std::ostringstream text;
    text << log.rdbuf();
    const std::string all = text.str();
    constexpr std::size_t kTail = 4000;
    // Of a 10000-byte log, the text from byte 6000 on is kept.
    const std::string said = all.size() > kTail ? all.substr(all.size() - kTail) : all;
    return "qgncalen-server output (" + m_log + "):\n" + said;
}

void ServerProcess::Kill() {
    // Also keeps -1 away from kill(), where it would mean every process the user may signal.
    if (m_pid <= 0) {
        return;
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

} // namespace qgn::reliability

namespace qgn::reliability {

int ServerProcess::Terminate(int limitMs) {
    if (m_pid <= 0) {
        return -1;
    }
    const auto begun = std::chrono::steady_clock::now();
    ::kill(m_pid, SIGTERM);
    for (;;) {
        int status = 0;
        // WNOHANG returns 0 while the child runs, so the limit can be watched. Once reaped, the
        // pid may be reused by the system and must be forgotten.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - begun)
                                     .count();
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? static_cast<int>(elapsed) : -1;
        }
        if (std::chrono::steady_clock::now() - begun > std::chrono::milliseconds(limitMs)) {
            Kill();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace qgn::reliability
