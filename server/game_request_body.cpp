/*
 * Turns the body of a game's request into a JSON object; both overloads end in the text one, which
 * trims the closing zero bytes before parsing.
 */
#include "server/game_request_body.h"

#include <httplib.h>

#include <string_view>

std::optional<nlohmann::json> ReadGameRequestBody(const httplib::Request& request) { return ReadGameRequestBody(request.body); }

std::optional<nlohmann::json> ReadGameRequestBody(std::string_view text)
{
    while (!text.empty() && text.back() == '\0')
        text.remove_suffix(1);
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    // Exceptions are off, so malformed text gives a discarded value.
    nlohmann::json body = nlohmann::json::parse(text, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return std::nullopt;
    return body;
}
