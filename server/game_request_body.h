#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace httplib {
struct Request;
}

/// The JSON object a game's request carries: its body up to the zero bytes the game closes it
/// with. Nothing for a body that is not one JSON object or holds a zero byte inside.
[[nodiscard]] std::optional<nlohmann::json> ReadGameRequestBody(const httplib::Request& request);
[[nodiscard]] std::optional<nlohmann::json> ReadGameRequestBody(std::string_view body);
