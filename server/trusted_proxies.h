#pragma once

#include <string>
#include <string_view>
#include <vector>

/// The proxies whose word on a request's client is believed: a request that arrives from one
/// of them is counted, limited and logged for the client its X-Forwarded-For (or, without one,
/// X-Real-IP) header names; from any other peer those headers are ignored.
class TrustedProxies {
public:
    TrustedProxies() = default;
    /// Addresses as the options give them (IPv4 or IPv6); ones that are not an address are
    /// left out (the options refuse them first).
    explicit TrustedProxies(const std::vector<std::string>& addresses);

    [[nodiscard]] bool Empty() const { return proxies.empty(); }
    [[nodiscard]] bool Trusts(std::string_view peer) const;
    /// The client a request came from, given the peer that sent it and the request's head (its
    /// request line and header lines, each ending in CRLF). Each proxy adds the address it was
    /// reached from at the right of X-Forwarded-For, so the list is read from the right: past
    /// the trusted proxies, the first address is the client; whatever lies left of it the
    /// client may have written itself. An entry there that is no address leaves the request
    /// to the last proxy that named it.
    [[nodiscard]] std::string ClientOf(std::string_view peer, std::string_view head) const;

    /// An address in the form the server logs and counts it by (IPv4 inside IPv6 as plain
    /// IPv4); empty when `text` is not an address.
    [[nodiscard]] static std::string Canonical(std::string_view text);

private:
    std::vector<std::string> proxies; // canonical
};
