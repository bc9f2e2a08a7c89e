/*
 * Holds one operator token and decides with it whether a request may pass. Loading takes the token
 * from its file, or makes one there, and the constructor derives the cookie value from it; the
 * const methods then only read both. The login form's POST handler checks the token sent and
 * answers with the cookie, and later requests pass by showing either that cookie or the token
 * itself in a bearer header. The registered handlers keep a pointer to the object, so it must
 * outlive the server's use of them.
 */
#include "server/operator_access.h"

#include "engine/core/log.h"

#include <fmt/format.h>
#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>

namespace {

constexpr std::size_t kTokenBytes = 32;

std::string Hex(const unsigned char* bytes, std::size_t length)
{
    std::string hex;
    for (std::size_t i = 0; i < length; ++i)
        hex += fmt::format("{:02x}", bytes[i]);
    return hex;
}

std::array<unsigned char, 32> Sha256(std::string_view text)
{
    std::array<unsigned char, 32> digest {};
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    return text;
}

/// A new random token written to a file that must not exist yet, readable by its owner only.
Result<std::string> MakeToken(const std::filesystem::path& file)
{
    std::array<unsigned char, kTokenBytes> bytes {};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        return Error {"no random bytes for the operator token"};
    const std::string token = Hex(bytes.data(), bytes.size());
    // O_EXCL makes the open fail if the file has appeared since the caller looked, so an existing
    // token is never overwritten.
    const int handle = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (handle < 0)
        return Error {fmt::format("cannot make the operator token file {}", file.string())};
    const std::string line = token + "\n";
    const bool written = ::write(handle, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(handle);
    if (!written)
        return Error {fmt::format("cannot write the operator token file {}", file.string())};
    Log::Info("server: made an operator token in {}", file.string());
    return token;
}

std::string CookieOf(const httplib::Request& request, std::string_view name)
{
    const std::string header = request.get_header_value("Cookie");
    std::string_view rest = header;
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        std::string_view pair = Trimmed(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        while (!pair.empty() && pair.front() == ' ')
            pair.remove_prefix(1);
        // The size check keeps pair[name.size()] in range, and the '=' there rules out longer
        // names: songquiz_operator has 17 characters, so a cookie songquiz_operator2=x has '2' at
        // index 17 and is passed over.
        if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=')
            return std::string(pair.substr(name.size() + 1));
    }
    return {};
}

constexpr std::string_view kLoginPage = R"(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>运营登录</title>
<style>
body { font-family: sans-serif; max-width: 26em; margin: 3em auto; padding: 0 1em; color: #222; }
input { width: 100%; box-sizing: border-box; padding: .4em; margin: .4em 0 1em; font-family: monospace; }
p.error { color: #b3261e; }
</style>
</head>
<body>
<h1>运营登录</h1>
<!--note--><form method="post" action="/admin/login">
<label for="token">运营口令</label>
<input id="token" name="token" type="password" autocomplete="current-password" required>
<button type="submit">登录</button>
</form>
</body>
</html>
)";

} // namespace

Result<std::unique_ptr<OperatorAccess>> OperatorAccess::Load(const std::filesystem::path& tokenFile)
{
    if (tokenFile.empty())
        return std::unique_ptr<OperatorAccess>(new OperatorAccess({}));
    std::error_code error;
    if (!std::filesystem::exists(tokenFile, error)) {
        Result<std::string> made = MakeToken(tokenFile);
        if (!made)
            return made.GetError();
        return std::unique_ptr<OperatorAccess>(new OperatorAccess(std::move(*made)));
    }
    std::ifstream stream(tokenFile, std::ios::binary);
    if (!stream)
        return Error {fmt::format("cannot read the operator token file {}", tokenFile.string())};
    const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    const std::string_view token = Trimmed(text);
    // Outer blanks are already trimmed, so a blank found here lies between two words. A token made
    // by MakeToken has 64 characters and passes.
    if (token.size() < kMinTokenLength || token.find_first_of(" \t\r\n") != std::string_view::npos)
        return Error {fmt::format("the operator token in {} is not one word of at least {} characters",
            tokenFile.string(), kMinTokenLength)};
    return std::unique_ptr<OperatorAccess>(new OperatorAccess(std::string(token)));
}

// The cookie value is an HMAC-SHA256 of a fixed text, keyed with the token. The same token gives
// the same cookie after a restart, so a cookie stays valid until the token changes.
OperatorAccess::OperatorAccess(std::string token)
    : token(std::move(token))
{
    // The parameter hides the member and has been moved from, hence this->token throughout.
    if (this->token.empty())
        return;
    static constexpr std::string_view kPurpose = "songquiz operator session";
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), this->token.data(), static_cast<int>(this->token.size()),
        reinterpret_cast<const unsigned char*>(kPurpose.data()), kPurpose.size(), mac, &length);
    cookieValue = Hex(mac, length);
}

bool OperatorAccess::Matches(std::string_view given, std::string_view expected) const
{
    // Two empty strings have equal digests, so without this check a request with no credential
    // would match an unset token.
    if (expected.empty() || given.empty())
        return false;
    // Digests of equal length, so the comparison takes the same time whatever was sent.
    const auto a = Sha256(given);
    const auto b = Sha256(expected);
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool OperatorAccess::Allows(const httplib::Request& request) const
{
    if (token.empty())
        return false;
    // The scheme's name is case-insensitive.
    constexpr std::string_view kBearer = "bearer ";
    const std::string authorization = request.get_header_value("Authorization");
    const std::string_view given(authorization);
    // Only the request's side is folded to lower case: 'B' becomes 'b', so "BEARER x" passes. The
    // size test comes first because std::equal reads 7 characters of given; it also drops a header
    // with nothing after the scheme.
    const bool bearer = given.size() > kBearer.size()
        && std::equal(kBearer.begin(), kBearer.end(), given.begin(), [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); });
    if (bearer && Matches(Trimmed(given.substr(kBearer.size())), token))
        return true;
    // A wrong or absent bearer token does not end the check: the cookie is still tried.
    const std::string cookie = CookieOf(request, kCookieName);
    return Matches(cookie, cookieValue);
}

void OperatorAccess::Register(httplib::Server& server, bool secure) const
{
    // The note goes into the page as raw HTML, so pass fixed text only. The marker must stay in
    // kLoginPage: without it find gives npos and replace throws.
    const auto page = [](std::string_view note) {
        std::string text(kLoginPage);
        constexpr std::string_view kMark = "<!--note-->";
        return text.replace(text.find(kMark), kMark.size(), note);
    };
    server.Get(std::string(kLoginPath), [page](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        // No other site may frame the form, and it posts only here.
        response.set_header("Content-Security-Policy",
            "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
        response.set_content(page(""), "text/html; charset=utf-8");
    });
    server.Post(std::string(kLoginPath), [this, page, secure](const httplib::Request& request, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        const std::string given = request.has_param("token") ? request.get_param_value("token") : std::string();
        // An absent field arrives as an empty string and is refused; so is every attempt when no
        // token is configured.
        if (!Matches(Trimmed(given), token)) {
            response.status = 401;
            response.set_content(page("<p class=\"error\">口令不对。</p>\n"), "text/html; charset=utf-8");
            return;
        }
        // Path=/ makes the browser send the cookie to the whole site, where the default would
        // cover only paths under /admin. No expiry is set, so it lasts for the browser session.
        response.set_header("Set-Cookie",
            fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict{}", kCookieName, cookieValue, secure ? "; Secure" : ""));
        // 303 makes the browser fetch the dashboard with GET rather than post the token again.
        response.set_redirect("/dashboard", 303);
    });
}
