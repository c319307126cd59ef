/*
 * Computes the descriptors the front needs, raises the process limit to match, and meters reply
 * memory and accept errors. The three parts share no state. The reply budget is one atomic
 * counter, so threads reserve and release without a lock. The accept notes use plain fields, so
 * calls to them must not overlap.
 */
#include "server/http/FrontLimits.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/resource.h>

namespace qgn::server::http_front {

namespace {

// The listener, the event queue and its wake-ups, the standard streams, log files, the holiday
// files while they are read.
constexpr std::size_t kProcessOwn = 64;
constexpr std::size_t kPerWorker = 4;

} // namespace

// With 1000 connections and 8 threads: 1000 + 64 + 32 + 64 = 1160.
std::size_t DescriptorsNeeded(const HttpOptions& options) {
    return static_cast<std::size_t>(options.maxConnections) + kRoomMargin +
           kPerWorker * static_cast<std::size_t>(options.threads) + kProcessOwn;
}

void EnsureDescriptors(const HttpOptions& options) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        throw std::runtime_error(std::string("No se pudo leer el límite de archivos abiertos: ") +
                                 std::strerror(errno) + ".");
    }
    const rlim_t needed = DescriptorsNeeded(options);
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed) {
        return;
    }
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed) {
        throw std::runtime_error(
            "El servidor necesita " + std::to_string(needed) +
            " descriptores de archivo (max_connections " + std::to_string(options.maxConnections) +
            ", threads " + std::to_string(options.threads) + "), pero el sistema le permite " +
            std::to_string(limit.rlim_max) +
            ". Baje max_connections o threads, o suba el límite de archivos abiertos "
            "(LimitNOFILE= en la unidad de systemd, ulimit -n en una consola).");
    }
    // Only the soft limit changes; the hard one goes back as it was read, which needs no
    // privilege.
    limit.rlim_cur = needed;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        throw std::runtime_error("No se pudo subir el límite de archivos abiertos a " +
                                 std::to_string(needed) + ": " + std::strerror(errno) + ".");
    }
}

bool ReplyBudget::Reserve(std::size_t bytes) {
    // A failed exchange reloads `held`, so the limit is checked again against the newest total.
    // With a limit of 100 and 60 held, 40 more fit and 41 do not.
    std::size_t held = m_held.load();
    do {
        if (held + bytes > m_limit) {
            return false;
        }
    } while (!m_held.compare_exchange_weak(held, held + bytes));
    return true;
}

std::optional<std::string> AcceptFailures::Note(const std::string& error,
                                                std::chrono::steady_clock::time_point now) {
    // A zero time point means nothing was said yet, so the first failure gets its line at once.
    // Failures at 0, 0.4, 0.8 and 1.2 s give lines at 0 and 1.2, the second counting 2 more.
    if (m_lastSaid != std::chrono::steady_clock::time_point{} &&
        now - m_lastSaid < std::chrono::seconds(1)) {
        ++m_unsaid;
        return std::nullopt;
    }
    std::string line = "- - aceptar falló: " + error;
    if (m_unsaid > 0) {
        line += " (y " + std::to_string(m_unsaid) + " veces más desde el aviso anterior)";
    }
    line += "; se reintenta en " + std::to_string(kRetryAfter.count()) + " ms";
    m_lastSaid = now;
    m_unsaid = 0;
    return line;
}

} // namespace qgn::server::http_front
