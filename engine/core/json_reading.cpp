#include "engine/core/json_reading.h"
#include "engine/core/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace {

using Json = nlohmann::json;

/// Line and column (both from 1) of a byte offset.
std::string Place(std::string_view text, std::size_t offset)
{
    offset = std::min(offset, text.size());
    std::size_t line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    return fmt::format("line {}, column {}", line, offset - lineStart + 1);
}

/// Where the parser stopped in a text it refused: the first byte it could not take.
class OffsetFinder final : public nlohmann::json_sax<Json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error) override
    {
        // The position is just past the last byte read. A number too large is refused once it
        // has been read whole, and its token is just that number: the place is where it starts.
        // Anything else is refused at the byte read last.
        constexpr int kNumberOverflow = 406;
        if (error.id == kNumberOverflow && position >= token.size())
            offset = position - token.size();
        else
            offset = position > 0 ? position - 1 : 0;
        fault = JsonReading::Describe(error);
        return false;
    }

    std::size_t offset = 0;
    std::optional<std::string> fault;
};

} // namespace

namespace JsonReading {

std::string Describe(const nlohmann::json::exception& error)
{
    std::string_view message = error.what();
    if (message.starts_with("[json.exception.")) {
        if (const std::size_t close = message.find("] "); close != std::string_view::npos)
            message.remove_prefix(close + 2);
    }
    // Parse errors name their own place; ours is given in lines and columns of the source.
    if (message.starts_with("parse error")) {
        if (const std::size_t colon = message.find(": "); colon != std::string_view::npos)
            message.remove_prefix(colon + 2);
    }
    return std::string(message);
}

Result<Json> Parse(std::string_view text, std::string_view source)
{
    try {
        Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
        if (!document.is_discarded())
            return document;
        OffsetFinder finder;
        Json::sax_parse(text, &finder);
        const std::string fault
            = fmt::format("{}: {}", Place(text, finder.offset), finder.fault.value_or("not a JSON document"));
        return Error {source.empty() ? fault : fmt::format("{}: {}", source, fault)};
    } catch (const nlohmann::json::exception& error) {
        return Error {source.empty() ? Describe(error) : fmt::format("{}: {}", source, Describe(error))};
    }
}

Result<Json> ParseFile(const std::filesystem::path& file)
{
    const std::optional<std::string> contents = Strings::ReadWholeFile(file);
    if (!contents)
        return Error {fmt::format("{}: cannot be read", file.string())};
    return Parse(*contents, file.string());
}

std::string Dump(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string Dump(const nlohmann::ordered_json& value)
{
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace JsonReading
