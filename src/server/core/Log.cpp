/*
 * Writes log lines to standard error, each opened by a time stamp cached per thread.
 */
#include "server/core/Log.h"

#include <ctime>
#include <iostream>
#include <mutex>

namespace qgn::server::log {

// The reference is to this thread's own text, which its next call may rewrite.
const std::string& Stamp() {
    thread_local std::time_t second = -1;
    thread_local std::string text;
    const std::time_t now = std::time(nullptr);
    if (now != second) {
        std::tm local{};
        ::localtime_r(&now, &local);
        char buffer[40];
        std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S%z", &local);
        text = buffer;
        second = now;
    }
    return text;
}

void Line(const std::string& text) {
    static std::mutex mutex;
    std::string line = Stamp();
    // The line is assembled before the lock, so threads wait only for the write and flush.
    line.append(" qgncalen-server: ").append(text).append("\n");
    const std::lock_guard lock(mutex);
    std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
    std::cerr.flush();
}

} // namespace qgn::server::log
