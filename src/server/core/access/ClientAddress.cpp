/*
 * Turns address texts into 16 bytes and back, so that every spelling of one address ends as the
 * same text and ranges can be compared bit by bit. Parse and Text are the two ends of that path,
 * and Canonical, CountedUnder and TrustedProxies work on the bytes between them. Client walks
 * X-Forwarded-For from right to left, asking Contains about each hop until one is not a trusted
 * proxy. A text that does not parse gives an empty optional; only the TrustedProxies constructor
 * throws.
 */
#include "server/core/access/ClientAddress.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <stdexcept>

namespace qgn::server::address {

namespace {

using Bytes = std::array<unsigned char, 16>;

// IPv4 addresses are kept mapped into IPv6 (::ffff:a.b.c.d), so one comparison serves both.
std::optional<Bytes> Parse(const std::string& text) {
    // The zero fill matters for IPv4: bytes 0 to 9 must be zero for IsMappedV4 to recognise the
    // result. inet_pton writes network order, so the copied bytes keep the order in which prefixes
    // are counted.
    Bytes bytes{};
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        bytes[10] = 0xff;
        bytes[11] = 0xff;
        std::memcpy(bytes.data() + 12, &v4, 4);
        return bytes;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        std::memcpy(bytes.data(), &v6, 16);
        return bytes;
    }
    return std::nullopt;
}

bool IsMappedV4(const Bytes& bytes) {
    for (std::size_t i = 0; i < 10; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return bytes[10] == 0xff && bytes[11] == 0xff;
}

std::string Text(const Bytes& bytes) {
    char text[INET6_ADDRSTRLEN] = {};
    if (IsMappedV4(bytes)) {
        ::inet_ntop(AF_INET, bytes.data() + 12, text, sizeof text);
    } else {
        ::inet_ntop(AF_INET6, bytes.data(), text, sizeof text);
    }
    return text;
}

bool IsPort(const std::string& digits) {
    // Checks the form only: one to five decimal digits, so 99999 passes too. The number is
    // dropped, not used.
    return !digits.empty() && digits.size() <= 5 &&
           digits.find_first_not_of("0123456789") == std::string::npos;
}

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Some proxies write the client's port too: "203.0.113.5:4711", "[2001:db8::1]:4711". A bare
// IPv6 address has colons of its own and no brackets, so it is left as it is.
std::string WithoutPort(const std::string& item) {
    // front() needs a non-empty item, which Client makes sure of before calling. A malformed
    // bracket form is returned whole, brackets included, so that Canonical then refuses it.
    if (item.front() == '[') {
        const std::size_t close = item.find(']');
        if (close == std::string::npos) {
            return item;
        }
        const std::string rest = item.substr(close + 1);
        if (!rest.empty() && (rest[0] != ':' || !IsPort(rest.substr(1)))) {
            return item;
        }
        return item.substr(1, close - 1);
    }
    const std::size_t colon = item.find(':');
    // Exactly one colon marks an address with a port; a second colon means IPv6, where cutting
    // would lose part of the address.
    if (colon != std::string::npos && item.find(':', colon + 1) == std::string::npos &&
        IsPort(item.substr(colon + 1))) {
        return item.substr(0, colon);
    }
    return item;
}

} // namespace

std::optional<std::string> Canonical(const std::string& text) {
    const auto bytes = Parse(Trim(text));
    if (!bytes) {
        return std::nullopt;
    }
    return Text(*bytes);
}

std::optional<std::string> CountedUnder(const std::string& text) {
    auto bytes = Parse(Trim(text));
    if (!bytes) {
        return std::nullopt;
    }
    if (IsMappedV4(*bytes)) {
        return Text(*bytes);
    }
    // Clearing bytes 8 to 15 leaves the first 64 bits, so two addresses that differ only in the
    // lower half give the same text.
    std::fill(bytes->begin() + 8, bytes->end(), 0);
    return Text(*bytes) + "/64";
}

TrustedProxies::TrustedProxies(const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
        const std::size_t slash = entry.find('/');
        // Without a slash, substr(0, npos) takes the whole entry and the prefix stays 128, which
        // matches that single address, IPv4 or IPv6.
        const auto bytes = Parse(Trim(entry.substr(0, slash)));
        std::size_t prefix = 128;
        bool ok = bytes.has_value();
        if (ok && slash != std::string::npos) {
            const std::string digits = Trim(entry.substr(slash + 1));
            ok = !digits.empty() && digits.size() <= 3 &&
                 digits.find_first_not_of("0123456789") == std::string::npos;
            // At most three decimal digits, so stoul cannot overflow.
            const std::size_t given = ok ? std::stoul(digits) : 0;
            const std::size_t most = IsMappedV4(*bytes) ? 32 : 128;
            ok = ok && given <= most;
            // An IPv4 prefix is shifted past the 96 bits of the mapped form: /8 is kept as 104 and
            // /32 as 128. An IPv4 /0 becomes 96 and so still covers IPv4 addresses only.
            prefix = given + (IsMappedV4(*bytes) ? 96 : 0);
        }
        if (!ok) {
            throw std::runtime_error("El proxy de confianza «" + entry +
                                     "» no es una dirección ni un rango DIRECCION/PREFIJO.");
        }
        m_ranges.push_back({*bytes, prefix});
    }
}

bool TrustedProxies::Contains(const std::string& canonical) const {
    const auto bytes = Parse(canonical);
    if (!bytes) {
        return false;
    }
    for (const Range& range : m_ranges) {
        bool inside = true;
        // Compares the leading bits from the highest of each byte: bit 10 is byte 1 with mask
        // 0x20. Bits after the prefix are ignored, so a range may be written with host bits set.
        // With prefix 0 the loop does not run and every address is inside.
        for (std::size_t bit = 0; bit < range.prefix && inside; ++bit) {
            const unsigned char mask = static_cast<unsigned char>(0x80 >> (bit % 8));
            inside = ((*bytes)[bit / 8] & mask) == (range.bytes[bit / 8] & mask);
        }
        if (inside) {
            return true;
        }
    }
    return false;
}

std::string TrustedProxies::Client(const std::string& peer, const std::string& forwardedFor) const {
    const std::optional<std::string> direct = Canonical(peer);
    if (!direct) {
        return peer;
    }
    if (forwardedFor.empty() || !Contains(*direct)) {
        return *direct;
    }
    // For "A, B, P" from a trusted peer, with P trusted and B not, P is read first, then B is
    // returned and A is not read at all.
    std::string client = *direct;
    std::size_t end = forwardedFor.size();
    while (true) {
        // With end at 0, end - 1 would wrap round to npos and rfind would search the whole text
        // again; this happens when the header starts with a comma.
        const std::size_t comma = end == 0 ? std::string::npos : forwardedFor.rfind(',', end - 1);
        const std::size_t start = comma == std::string::npos ? 0 : comma + 1;
        const std::string item = Trim(forwardedFor.substr(start, end - start));
        // An empty item is a hop that wrote nothing (a proxy adding an empty line of its own, a
        // trailing comma): it names no one, so the next address to its left is the one to read.
        if (!item.empty()) {
            const std::optional<std::string> hop = Canonical(WithoutPort(item));
            // An unreadable hop ends the walk at the last trusted address reached, since nothing
            // vouches for what stands to its left.
            if (!hop) {
                return client;
            }
            client = *hop;
            if (!Contains(client)) {
                return client;
            }
        }
        if (start == 0) {
            return client;
        }
        end = start - 1;
    }
}

} // namespace qgn::server::address
