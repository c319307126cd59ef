#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

// Network addresses of login attempts: the canonical text an address is counted under, and the
// client's address behind trusted proxies.
namespace qgn::server::address {

// The canonical text of an IPv4 or IPv6 address ("10.0.0.1", "2001:db8::1"; an IPv4 address
// mapped into IPv6 as plain IPv4), or nothing for a text that is no address.
std::optional<std::string> Canonical(const std::string& text);

// What failed logins of an address are counted under: an IPv4 address as it is, an IPv6 one by
// its /64 ("2001:db8:1:2::/64"), since one machine is usually handed a whole /64 and may pick
// any address in it. Nothing for a text that is no address.
std::optional<std::string> CountedUnder(const std::string& text);

// The peers whose X-Forwarded-For is believed: addresses or address/prefix ranges.
class TrustedProxies {
public:
    // Raises std::runtime_error naming an entry that is neither an address nor a range.
    explicit TrustedProxies(const std::vector<std::string>& entries);

    bool Contains(const std::string& canonical) const;

    // The client's address: the peer itself, or, when the peer is a trusted proxy, the
    // right-most address of X-Forwarded-For that is not a trusted proxy (the ones to its left
    // were written by the client and prove nothing). An item may carry its port ("a.b.c.d:p",
    // "[v6]:p"); an empty item is passed over. A peer that is no address ("local") is given back
    // as it is; a proxy that forwards no usable address stands for its client.
    std::string Client(const std::string& peer, const std::string& forwardedFor) const;

private:
    struct Range {
        std::array<unsigned char, 16> bytes{};
        std::size_t prefix = 128;
    };
    std::vector<Range> m_ranges;
};

} // namespace qgn::server::address
