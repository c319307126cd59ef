// The client's address behind trusted proxies, as X-Forwarded-For comes from the proxies met in
// front of servers: with ports, with empty items, with lines of its own.
#include "server/core/access/ClientAddress.h"

#include <gtest/gtest.h>

namespace qgn::server::address {
namespace {

TEST(ClientAddress, TheRightMostUntrustedHopIsTheClient) {
    const TrustedProxies proxies({"10.9.0.1", "10.8.0.0/16", "2001:db8:ff::/48"});
    struct Case {
        const char* name;
        const char* peer;
        const char* forwarded;
        const char* client;
    } cases[] = {
        {"a plain address", "10.9.0.1", "203.0.113.5", "203.0.113.5"},
        {"an address with its port", "10.9.0.1", "203.0.113.5:4711", "203.0.113.5"},
        {"an IPv6 address with its port", "10.9.0.1", "[2001:db8::1]:4711", "2001:db8::1"},
        {"an IPv6 address in brackets", "10.9.0.1", "[2001:db8::1]", "2001:db8::1"},
        {"a bare IPv6 address", "10.9.0.1", "2001:db8::1", "2001:db8::1"},
        {"an empty right-most item", "10.9.0.1", "203.0.113.5, ", "203.0.113.5"},
        {"an empty item between", "10.9.0.1", "198.51.100.9, , 10.8.1.1", "198.51.100.9"},
        {"a port behind a trusted hop", "10.9.0.1", "203.0.113.7:80, 10.8.0.3:9000", "203.0.113.7"},
        {"a chain: the address the proxy saw", "10.9.0.1", "198.51.100.9, 203.0.113.7",
         "203.0.113.7"},
        {"only empty items", "10.9.0.1", " , ", "10.9.0.1"},
        {"a text that is no address", "10.9.0.1", "desconocido", "10.9.0.1"},
        {"a port that is no number", "10.9.0.1", "203.0.113.5:http", "10.9.0.1"},
        {"an untrusted peer", "10.0.0.50", "203.0.113.5:4711", "10.0.0.50"},
    };
    for (const Case& c : cases) {
        // EXPECT keeps the loop going, and the row's name tells which case failed.
        EXPECT_EQ(proxies.Client(c.peer, c.forwarded), c.client) << c.name;
    }
}

} // namespace
} // namespace qgn::server::address
