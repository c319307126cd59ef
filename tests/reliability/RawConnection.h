#pragma once

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// A client socket on 127.0.0.1 that sends exactly the bytes it is given, for requests no HTTP
// library would write.
namespace qgn::reliability {

// What came back on one connection: the status of the first answer, or 0 when the server closed
// without one, or -1 when nothing happened within the client's wait.
struct Outcome {
    int status = 0;
    std::string raw;
};

class RawConnection {
public:
    // `source`: an address of 127.0.0.0/8 to connect from, for a client that must be told apart
    // from the others by its address; `receiveBuffer`: a small window for a client that reads
    // slowly or not at all (0: the system's).
    explicit RawConnection(int port, int waitSeconds = 8, const std::string& source = {},
                           int receiveBuffer = 0)
        : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        if (m_fd < 0) {
            throw std::runtime_error("socket() falló");
        }
        timeval wait{waitSeconds, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        if (receiveBuffer > 0) {
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (!source.empty()) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
            if (::bind(m_fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
                ::close(m_fd);
                throw std::runtime_error("bind() a " + source + " falló");
            }
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_fd);
            throw std::runtime_error("connect() a 127.0.0.1 falló");
        }
    }
    ~RawConnection() { ::close(m_fd); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // False once the server stopped taking bytes (it answered and closed).
    bool Send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    void EndSending() { ::shutdown(m_fd, SHUT_WR); }

    // Reads until the first answer's head is complete or the connection ends.
    Outcome Read() {
        Outcome outcome;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n < 0) {
                outcome.status = outcome.raw.empty() ? -1 : StatusOf(outcome.raw);
                return outcome;
            }
            if (n == 0) {
                outcome.status = StatusOf(outcome.raw);
                return outcome;
            }
            outcome.raw.append(buffer, static_cast<std::size_t>(n));
            if (outcome.raw.find("\r\n\r\n") != std::string::npos) {
                outcome.status = StatusOf(outcome.raw);
                return outcome;
            }
        }
    }

    // Everything until the server closes; `closed` false when it was still open at the wait's
    // end.
    std::string ReadToClose(bool& closed) {
        std::string raw;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed = n == 0 || errno == ECONNRESET;
                return raw;
            }
            raw.append(buffer, static_cast<std::size_t>(n));
        }
    }

    static int StatusOf(const std::string& raw) {
        if (raw.rfind("HTTP/1.", 0) != 0 || raw.size() < 12) {
            return 0;
        }
        return std::atoi(raw.c_str() + 9);
    }

private:
    int m_fd;
};

} // namespace qgn::reliability
