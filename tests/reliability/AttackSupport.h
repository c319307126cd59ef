#pragma once

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// What the attack tests measure with: one request over a fresh connection from a chosen source
// address of 127.0.0.0/8, a well-behaved client's latencies, and the process's peak memory.
namespace qgn::reliability {

// Sends `request` (a whole HTTP/1.1 request) from `source` to 127.0.0.1:port on a connection of
// its own and gives back the answer's status: 0 when the server closed without one, -1 when it
// could not connect or nothing came within waitSeconds.
inline int StatusFrom(const std::string& source, int port, const std::string& request,
                      int waitSeconds = 10) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return -1;
    }
    timeval wait{waitSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string head;
    char buffer[512];
    while (head.size() < 12) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ::close(fd);
            return n == 0 || head.size() > 0 ? 0 : -1;
        }
        head.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return std::atoi(head.substr(9, 3).c_str());
}

inline std::string JsonPost(const std::string& path, const std::string& body) {
    return "POST " + path +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: "
           "application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Milliseconds of `count` calls of `call`, one after the other with pauseMs between them;
// failures counts the calls that returned false.
struct Latencies {
    std::vector<double> millis;
    int failures = 0;

    double Percentile(double pct) const {
        if (millis.empty()) {
            return 0;
        }
        std::vector<double> sorted = millis;
        std::sort(sorted.begin(), sorted.end());
        const auto at =
            static_cast<std::size_t>(pct / 100.0 * static_cast<double>(sorted.size() - 1));
        return sorted[at];
    }
    std::string Text() const {
        char text[96];
        std::snprintf(text, sizeof text, "p50 %.1f ms, p99 %.1f ms, %d failed of %zu",
                      Percentile(50), Percentile(99), failures, millis.size());
        return text;
    }
};

inline Latencies Measure(int count, const std::function<bool()>& call, int pauseMs = 0) {
    Latencies latencies;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && pauseMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
        const auto start = std::chrono::steady_clock::now();
        if (!call()) {
            ++latencies.failures;
        }
        latencies.millis.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    return latencies;
}

// VmHWM of this process in MiB: the test and the server it runs in process together.
inline long PeakMemoryMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atol(line.c_str() + 6) / 1024;
        }
    }
    return -1;
}

inline double LoadAverage() {
    double load = -1;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

} // namespace qgn::reliability
