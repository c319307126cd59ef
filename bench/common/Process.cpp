/*
 * Starts, watches and stops child processes, and divides the CPUs between the server and its load.
 * ChildProcess and RunCommand both go through Spawn, which forks, connects the child's streams and
 * executes the command; the first ties the process to its own lifetime, the second waits for its
 * end. A server's caller takes a port from FreeLoopbackPort and then polls it with WaitForPort,
 * which also asks Running so that an early exit ends the wait.
 */
#include "Process.h"

#include "CalenData.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qvbench {

namespace {

// The result points into argv's strings, so it is valid only while argv lives unchanged. execvp
// needs the closing null pointer, and its signature needs the const_cast.
std::vector<char*> ArgvOf(const std::vector<std::string>& argv) {
    std::vector<char*> raw;
    for (const std::string& arg : argv) {
        raw.push_back(const_cast<char*>(arg.c_str()));
    }
    raw.push_back(nullptr);
    return raw;
}

cpu_set_t SetOf(const std::vector<unsigned>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (unsigned cpu : cpus) {
        CPU_SET(cpu, &set);
    }
    return set;
}

// `output`: empty keeps ours, "-" drops the child's standard output, anything else is a file
// that takes both of its streams.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<unsigned>& cpus,
            const std::string& stdinText, const std::string& output) {
    if (argv.empty()) {
        throw std::runtime_error("no command to start");
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    const std::vector<char*> raw = ArgvOf(argv);
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (pid == 0) {
        ::dup2(pipeFds[0], STDIN_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        // Only standard output is dropped; errors still reach our own stream.
        if (output == "-") {
            ::freopen("/dev/null", "w", stdout);
        } else if (!output.empty()) {
            const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                ::dup2(fd, STDOUT_FILENO);
                ::dup2(fd, STDERR_FILENO);
                ::close(fd);
            }
        }
        // The affinity survives exec and is inherited by the threads the command starts, so
        // setting it here pins the whole server.
        if (!cpus.empty()) {
            const cpu_set_t set = SetOf(cpus);
            ::sched_setaffinity(0, sizeof set, &set);
        }
        ::execvp(raw[0], raw.data());
        // Reached only when execvp fails. The code 127 follows the shell's convention for a
        // command that cannot be started, and _exit skips the exit handlers and buffers copied
        // from the parent.
        std::fprintf(stderr, "could not start %s: %s\n", raw[0], std::strerror(errno));
        ::_exit(127);
    }
    ::close(pipeFds[0]);
    // The text is written before the write end is closed, and closing it is what lets the child
    // see the end of its input. With no text, the input is simply empty.
    if (!stdinText.empty()) {
        const ssize_t written = ::write(pipeFds[1], stdinText.data(), stdinText.size());
        (void)written;
    }
    ::close(pipeFds[1]);
    return pid;
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<unsigned>& cpus,
                           const std::string& logPath)
    : pid_(Spawn(argv, cpus, {}, logPath)) {}

ChildProcess::~ChildProcess() {
    // A child that Running has already collected must not be signalled, since the system may have
    // given its number to another process.
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    // Up to 50 checks 20 ms apart give the child about one second to end before SIGKILL. The last
    // waitpid blocks, so no zombie is left.
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

bool ChildProcess::Running() {
    if (pid_ <= 0) {
        return false;
    }
    // WNOHANG makes this a check without waiting. A successful call also collects the child, after
    // which the number is no longer ours, hence the -1.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

int RunCommand(const std::vector<std::string>& argv, const std::string& stdinText, bool quiet) {
    const pid_t pid = Spawn(argv, {}, stdinText, quiet ? "-" : "");
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A command that exits with 3 returns 3; one ended by a signal returns 128, whichever signal
    // it was.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::string LogPath(const std::string& name) {
    return CacheDir() + "/" + name + ".log";
}

int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the kernel to choose a free one, and getsockname then tells which it was.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("no free port on 127.0.0.1");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

void WaitForPort(int port, double seconds, ChildProcess* child) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // Checked on every round, so a server that fails at startup is reported at once and not
        // after the full wait.
        if (child != nullptr && !child->Running()) {
            throw std::runtime_error("the server ended before it listened on port " +
                                     std::to_string(port));
        }
        // Each attempt uses a new socket, because one whose connect failed cannot be reliably
        // reused.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (up) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("nothing listens on port " + std::to_string(port));
}

std::vector<unsigned> ServerCpus() {
    return {0, 1};
}

std::vector<unsigned> ClientCpus() {
    std::vector<unsigned> cpus;
    const unsigned count = std::thread::hardware_concurrency();
    // Starts after the server's CPUs 0 and 1: a machine with 8 gives 2 to 7. With two or fewer, or
    // an unknown count of 0, the list is empty and PinCurrentThread leaves the thread unpinned.
    for (unsigned cpu = 2; cpu < count; ++cpu) {
        cpus.push_back(cpu);
    }
    return cpus;
}

void PinCurrentThread(const std::vector<unsigned>& cpus) {
    if (cpus.empty()) {
        return;
    }
    const cpu_set_t set = SetOf(cpus);
    ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set);
}

} // namespace qvbench
