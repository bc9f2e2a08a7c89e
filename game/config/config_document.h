#pragma once

#include "engine/core/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

class Settings;

/// Texts around a config document that do not depend on its record type: the remote URL,
/// the parse with its sanity checks, settings in its texts, and what of it may be logged.
namespace ConfigDocument {

/// The remote URL: {0} becomes the app version, {1} the Unix time in milliseconds (so no
/// cache on the way answers an old copy).
[[nodiscard]] std::string FormatUrl(std::string_view format, std::string_view appVersion, std::int64_t unixMilliseconds);

/// Parses a document: a JSON object with at least one record in "configs". A portal or
/// error page, an empty list or a list of non-objects is an Error saying so.
[[nodiscard]] Result<nlohmann::json> Parse(std::string_view text);

/// Replaces ${name} settings in every text of the document (app keys, placement ids and
/// server hosts are settings the document refers to).
void ExpandSettings(nlohmann::json& document, const Settings& settings);

/// The text with the values of secret keys ("appKey" and every key ending in key, secret,
/// token or password) replaced by "***", for the log. Works on broken documents too.
[[nodiscard]] std::string RedactSecrets(std::string_view text);

/// At most `limit` bytes of the text (redacted), for logging a reply that is not a document.
[[nodiscard]] std::string Excerpt(std::string_view text, std::size_t limit = 200);

} // namespace ConfigDocument
