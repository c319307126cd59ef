#include "server/core/common/Log.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <streambuf>
#include <thread>
#include <unistd.h>

namespace qgn::server::log {

namespace {

// The lines on their way to standard error, written by a thread of their own: a destination
// that stops reading (a full pipe, a stalled terminal) holds that thread alone, never a worker
// or the thread that accepts connections. While the queue is full new lines are dropped and
// counted, and the count is written once there is room. The thread gathers what comes in for a
// moment before it writes: an access-log line per request woke it, and made a system call, for
// every request, which on a busy machine cost as much as a short request's own work.
class Queue {
public:
    static constexpr std::size_t kMaxBytes = 1024 * 1024;
    static constexpr std::chrono::milliseconds kGather{10};
    // Beyond this much waiting the lines are written at once.
    static constexpr std::size_t kGatherBytes = 64 * 1024;

    // Never destroyed: threads may still log while the program exits.
    static Queue& Get() {
        static Queue* const queue = new Queue;
        return *queue;
    }

    void Push(std::string line) {
        bool wake = false;
        {
            const std::lock_guard lock(m_mutex);
            if (m_bytes + line.size() > kMaxBytes) {
                ++m_dropped;
                return;
            }
            // The thread is woken by the first line of a batch, and again once the batch is
            // long; in between it is gathering and will take this line with the others.
            wake = m_lines.empty() ||
                   (m_bytes < kGatherBytes && m_bytes + line.size() >= kGatherBytes);
            m_bytes += line.size();
            m_lines.push_back(std::move(line));
        }
        if (wake) {
            m_wake.notify_one();
        }
    }

    bool Flush(int limitMs) {
        std::unique_lock lock(m_mutex);
        return m_idle.wait_for(lock, std::chrono::milliseconds(limitMs),
                               [this] { return m_lines.empty() && !m_writing && m_dropped == 0; });
    }

private:
    Queue() {
        std::thread([this] { Run(); }).detach();
        // A program that ends right after logging (a start that fails) still says why.
        std::atexit([] { Get().Flush(1000); });
    }

    static void WriteAll(const std::string& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return; // standard error is closed: nothing else can say so
            }
            done += static_cast<std::size_t>(n);
        }
    }

    void Run() {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_wake.wait(lock, [this] { return !m_lines.empty() || m_dropped > 0; });
            m_wake.wait_for(lock, kGather, [this] { return m_bytes >= kGatherBytes; });
            std::deque<std::string> lines;
            lines.swap(m_lines);
            const std::size_t bytes = m_bytes;
            const std::size_t dropped = m_dropped;
            m_dropped = 0;
            m_writing = true;
            lock.unlock();
            std::string text;
            text.reserve(bytes + 128);
            if (dropped > 0) {
                text.append(Stamp())
                    .append(" qgncalen-server: se perdieron ")
                    .append(std::to_string(dropped))
                    .append(" líneas del registro: su destino no las leía a tiempo\n");
            }
            for (const std::string& line : lines) {
                text.append(line);
            }
            WriteAll(text);
            lock.lock();
            m_bytes -= bytes;
            m_writing = false;
            m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::string> m_lines;
    std::size_t m_bytes = 0;
    std::size_t m_dropped = 0;
    bool m_writing = false;
};

// Hands what was written to the queue at each flush, whole, so that a line written by one
// thread at once stays one line.
class QueueBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            m_pending.push_back(static_cast<char>(c));
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        m_pending.append(s, static_cast<std::size_t>(n));
        return n;
    }
    int sync() override {
        if (!m_pending.empty()) {
            Queue::Get().Push(std::move(m_pending));
            m_pending.clear();
        }
        return 0;
    }

private:
    std::string m_pending;
};

} // namespace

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
    std::string line = Stamp();
    line.append(" qgncalen-server: ");
    // A database's message may span lines (libpq ends its own with a newline, and adds a
    // DETAIL or HINT line); one event stays one line, so that the log reads and greps line
    // by line and no text can start a line of its own.
    line.reserve(line.size() + text.size() + 1);
    for (const char c : text) {
        if (c == '\n') {
            line.append("\\n");
        } else if (c == '\r') {
            line.append("\\r");
        } else {
            line.push_back(c);
        }
    }
    while (line.size() >= 2 && line.compare(line.size() - 2, 2, "\\n") == 0) {
        line.resize(line.size() - 2); // libpq's closing newline says nothing
    }
    line.append("\n");
    Queue::Get().Push(std::move(line));
}

std::string Quoted(const std::string& text, std::size_t limit) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::size_t shown = std::min(text.size(), limit);
    std::string out;
    out.reserve(shown + 24);
    for (std::size_t i = 0; i < shown; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c >= 0x7f) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        } else {
            out += static_cast<char>(c);
        }
    }
    if (shown < text.size()) {
        out += "...(" + std::to_string(text.size()) + " bytes)";
    }
    return out;
}

std::ostream& Stream() {
    // Used under the front's own lock, one line and one flush at a time.
    static QueueBuffer* const buffer = new QueueBuffer;
    static std::ostream* const stream = new std::ostream(buffer);
    return *stream;
}

bool Flush(int limitMs) {
    return Queue::Get().Flush(limitMs);
}

} // namespace qgn::server::log
