/*
 * Works out which address a request came from when it may have passed through proxies. Configured
 * addresses, the peer and header entries are all reduced to one spelling by Canonical, so plain
 * string equality decides whether a hop is a listed proxy. Forwarding headers count only when the
 * direct peer is listed.
 */
#include "server/trusted_proxies.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal takes its length from a alone and would read
    // past a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

/// The values of every header line named `name`, joined with commas in their order (as a list
/// header split over several lines means).
std::string HeaderList(std::string_view head, std::string_view name)
{
    std::string joined;
    std::size_t at = head.find("\r\n"); // past the request line
    while (at != std::string_view::npos && at + 2 < head.size()) {
        at += 2;
        // A last line without a line break gives npos, which the minimum turns into the end of
        // head.
        const std::size_t end = std::min(head.find("\r\n", at), head.size());
        const std::string_view line = head.substr(at, end - at);
        if (line.empty())
            break;
        if (const std::size_t colon = line.find(':'); colon != std::string_view::npos && SameName(line.substr(0, colon), name)) {
            if (!joined.empty())
                joined += ',';
            joined += Trimmed(line.substr(colon + 1));
        }
        at = end;
    }
    return joined;
}

} // namespace

TrustedProxies::TrustedProxies(const std::vector<std::string>& addresses)
{
    for (const std::string& address : addresses) {
        // Text that is no IP address comes back empty and is left out, so host names never match.
        if (std::string canonical = Canonical(address); !canonical.empty())
            proxies.push_back(std::move(canonical));
    }
}

bool TrustedProxies::Trusts(std::string_view peer) const
{
    if (proxies.empty())
        return false;
    const std::string canonical = Canonical(peer);
    return !canonical.empty() && std::find(proxies.begin(), proxies.end(), canonical) != proxies.end();
}

std::string TrustedProxies::ClientOf(std::string_view peer, std::string_view head) const
{
    if (!Trusts(peer))
        return std::string(peer);
    std::string closest(peer); // the nearest hop known so far
    const std::string forwarded = HeaderList(head, "X-Forwarded-For");
    if (forwarded.empty()) {
        // Several such header lines are joined with commas, which does not parse, so the peer is
        // returned.
        const std::string real = Canonical(Trimmed(HeaderList(head, "X-Real-IP")));
        return real.empty() ? closest : real;
    }
    std::string_view rest = forwarded;
    // Read from the right, where the nearest hop was appended. With P and Q listed, peer P and "A,
    // B, Q", Q is passed over and B is returned; A, which B could have made up, is not looked at.
    while (!rest.empty()) {
        const std::size_t comma = rest.rfind(',');
        const std::string_view entry = Trimmed(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
        rest = comma == std::string_view::npos ? std::string_view {} : rest.substr(0, comma);
        if (entry.empty())
            continue;
        std::string address = Canonical(entry);
        // An unreadable entry breaks the chain, so the last listed hop stands.
        if (address.empty())
            return closest;
        if (std::find(proxies.begin(), proxies.end(), address) == proxies.end())
            return address;
        closest = std::move(address);
    }
    return closest;
}

std::string TrustedProxies::Canonical(std::string_view text)
{
    // The limit counts the terminating zero, so the copy below always stays terminated for
    // inet_pton.
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN)
        return {};
    if (text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    char copy[INET6_ADDRSTRLEN] = {};
    std::memcpy(copy, text.data(), text.size());
    char out[INET6_ADDRSTRLEN] = {};
    in_addr v4 {};
    if (::inet_pton(AF_INET, copy, &v4) == 1)
        return ::inet_ntop(AF_INET, &v4, out, sizeof out) ? std::string(out) : std::string();
    in6_addr v6 {};
    if (::inet_pton(AF_INET6, copy, &v6) != 1)
        return {};
    // An IPv4 peer on an IPv6 socket appears in mapped form; its last four bytes are the IPv4
    // address, so both forms compare equal.
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(&v4, v6.s6_addr + 12, sizeof v4);
        return ::inet_ntop(AF_INET, &v4, out, sizeof out) ? std::string(out) : std::string();
    }
    return ::inet_ntop(AF_INET6, &v6, out, sizeof out) ? std::string(out) : std::string();
}
