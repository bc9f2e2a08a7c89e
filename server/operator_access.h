#pragma once

#include "engine/core/result.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace httplib {
class Server;
struct Request;
}

/// The operator's credential: a random token kept in a file, sent as "Authorization: Bearer
/// TOKEN" or exchanged once at "/admin/login" for a cookie the browser sends back. Both are
/// compared in constant time, and neither is ever written to a log. Without a token file no
/// request carries the credential (the operator's own listener is then the only way in).
class OperatorAccess {
public:
    static constexpr std::string_view kLoginPath = "/admin/login";
    static constexpr std::string_view kCookieName = "songquiz_operator";
    /// A shorter token is too easy to guess to stand guard over stored data.
    static constexpr std::size_t kMinTokenLength = 16;

    /// The token of the file, one made at random and written there (mode 0600) when the file
    /// does not exist; an empty path: no token at all.
    static Result<std::unique_ptr<OperatorAccess>> Load(const std::filesystem::path& tokenFile);

    /// Whether the request carries the token, or the cookie the login gave.
    [[nodiscard]] bool Allows(const httplib::Request& request) const;
    /// The login form and its answer: the cookie is HttpOnly and SameSite=Strict, and Secure
    /// when the server speaks HTTPS.
    void Register(httplib::Server& server, bool secure) const;

private:
    explicit OperatorAccess(std::string token);
    [[nodiscard]] bool Matches(std::string_view given, std::string_view expected) const;

    std::string token; // empty: no token file, nothing matches
    std::string cookieValue; // derived from the token, so the cookie is not the token itself
};
