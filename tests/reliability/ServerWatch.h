#pragma once

// What a test reads of a server while it runs: its access log and its resident memory.

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/types.h>

namespace qgn::reliability {

// A thread-safe sink for the access log, read while the server runs.
class LogSink : public std::stringbuf {
public:
    std::string Text() {
        std::lock_guard lock(m_mutex);
        return str();
    }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard lock(m_mutex);
        return std::stringbuf::xsputn(s, n);
    }

private:
    std::mutex m_mutex;
};

// The resident memory of a process in KiB, or -1 when it cannot be read.
inline long RssKib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

} // namespace qgn::reliability
