/*
 * Checks which address TrustedProxies::ClientOf names as the client, given the peer's address and
 * the text of the request. An untrusted peer is itself the client, whatever its headers say. For a
 * trusted one X-Forwarded-For is read from the right, passing over trusted hops, and X-Real-IP
 * counts only when that header is absent.
 */
#include "server/trusted_proxies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each field passed in brings its own line end; the last one here is the blank line that closes
// the head.
std::string Head(std::string_view fields) { return "POST /event HTTP/1.1\r\nHost: x\r\n" + std::string(fields) + "\r\n"; }

TEST(TrustedProxies, BelievesTheForwardedClientOnlyFromATrustedPeer)
{
    const TrustedProxies proxies({"127.0.0.1", "::1", "10.0.0.5"});
    struct Case {
        const char* name;
        std::string peer;
        std::string fields;
        std::string client;
    };
    const std::vector<Case> cases {
        {"an untrusted peer's own header", "127.0.3.4", "X-Forwarded-For: 10.9.9.9\r\n", "127.0.3.4"},
        {"an untrusted peer's own X-Real-IP", "127.0.3.4", "X-Real-IP: 10.9.9.9\r\n", "127.0.3.4"},
        {"a proxy without a header", "127.0.0.1", "", "127.0.0.1"},
        {"one hop", "127.0.0.1", "X-Forwarded-For: 127.0.9.1\r\n", "127.0.9.1"},
        {"the name in any case", "127.0.0.1", "x-forwarded-for: 127.0.9.1\r\n", "127.0.9.1"},
        {"what the client wrote itself is left of it", "127.0.0.1", "X-Forwarded-For: 1.2.3.4, 127.0.9.1\r\n", "127.0.9.1"},
        {"past a chain of trusted proxies", "127.0.0.1", "X-Forwarded-For: 1.2.3.4,127.0.9.1, 10.0.0.5\r\n", "127.0.9.1"},
        {"split over two lines", "127.0.0.1", "X-Forwarded-For: 1.2.3.4\r\nX-Forwarded-For: 127.0.9.2\r\n", "127.0.9.2"},
        {"only trusted hops", "127.0.0.1", "X-Forwarded-For: 10.0.0.5\r\n", "10.0.0.5"},
        {"garbage where the client should be", "127.0.0.1", "X-Forwarded-For: 1.2.3.4, nonsense, 10.0.0.5\r\n", "10.0.0.5"},
        {"X-Real-IP without X-Forwarded-For", "127.0.0.1", "X-Real-IP: 127.0.9.3\r\n", "127.0.9.3"},
        {"X-Forwarded-For before X-Real-IP", "127.0.0.1", "X-Real-IP: 1.2.3.4\r\nX-Forwarded-For: 127.0.9.4\r\n", "127.0.9.4"},
        {"an X-Real-IP that is no address", "127.0.0.1", "X-Real-IP: me\r\n", "127.0.0.1"},
        {"IPv6, mapped IPv4", "::1", "X-Forwarded-For: 2001:DB8::1, ::ffff:127.0.9.5\r\n", "127.0.9.5"},
        {"a trusted proxy as an IPv4-mapped peer", "::ffff:127.0.0.1", "X-Forwarded-For: [2001:db8::7]\r\n", "2001:db8::7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(proxies.ClientOf(c.peer, Head(c.fields)), c.client);
    }
}

TEST(TrustedProxies, ReadsTheHeadOnlyAndTrustsNoOneByDefault)
{
    const TrustedProxies proxies({"127.0.0.1"});
    // Head already ends with the blank line, so what is added is the body: 30 bytes that only look
    // like a header.
    const std::string request = Head("Content-Length: 30\r\n") + "\r\nX-Forwarded-For: 127.0.9.9\r\n";
    EXPECT_EQ(proxies.ClientOf("127.0.0.1", request), "127.0.0.1") << "a body line is no header";
    EXPECT_EQ(TrustedProxies().ClientOf("127.0.0.1", Head("X-Forwarded-For: 127.0.9.9\r\n")), "127.0.0.1");
    // An entry that is no address is dropped, which leaves the list empty.
    EXPECT_TRUE(TrustedProxies({"not an address"}).Empty());
}

} // namespace
