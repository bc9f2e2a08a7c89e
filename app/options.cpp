/*
 * Turns the argument list into an Options value, or into an error for the first argument that does
 * not fit. Parse looks each name up in one of two tables: plain flags that set a bool, and options
 * whose setter checks and stores a value. Checks that involve two options wait until the loop is
 * over, so the order of the arguments does not matter to them. A repeated option overwrites its
 * earlier value, except --setting, which collects them.
 */
#include "app/options.h"

#include <fmt/format.h>

#include <charconv>
#include <functional>
#include <map>

namespace {

// Accepts the text only if the number fills it: "12" gives 12, while "12x", "+12", " 12", an empty
// text and a value too large for T all give nullopt. For an unsigned T a minus sign is refused as
// well.
template <typename T>
std::optional<T> ParseNumber(const std::string& text)
{
    T value {};
    const char* end = text.data() + text.size();
    auto [position, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc {} || position != end)
        return std::nullopt;
    return value;
}

Result<void> ParseWindowSize(const std::string& text, Options& options)
{
    // The split is at the first x, so "540x960x2" leaves "960x2" as the height, which ParseNumber
    // refuses.
    const auto x = text.find('x');
    if (x == std::string::npos)
        return Error {fmt::format("--window takes WIDTHxHEIGHT, not \"{}\"", text)};
    auto width = ParseNumber<int>(text.substr(0, x));
    auto height = ParseNumber<int>(text.substr(x + 1));
    if (!width || !height || *width < 100 || *height < 100 || *width > 10000 || *height > 10000)
        return Error {fmt::format("--window takes WIDTHxHEIGHT between 100 and 10000, not \"{}\"", text)};
    // Stored only once both numbers have passed, so a bad size leaves the options as they were.
    options.windowWidth = *width;
    options.windowHeight = *height;
    return {};
}

} // namespace

Result<Options> Options::Parse(const std::vector<std::string>& arguments)
{
    Options options;
    using Setter = std::function<Result<void>(const std::string&)>;
    // The setters write to the local options by reference, so this table must not outlive the
    // call.
    const std::map<std::string, Setter> withValue {
        {"--data-dir", [&](const std::string& v) -> Result<void> { options.dataDir = v; return {}; }},
        {"--assets", [&](const std::string& v) -> Result<void> { options.assetsDir = v; return {}; }},
        {"--setting", [&](const std::string& v) -> Result<void> {
             // The first test also catches an empty text, for which front() would be undefined. A
             // key with nothing after the equals sign passes.
             if (v.find('=') == std::string::npos || v.front() == '=')
                 return Error {fmt::format("--setting takes key=value, not \"{}\"", v)};
             options.settings.push_back(v);
             return {};
         }},
        {"--seed", [&](const std::string& v) -> Result<void> {
             options.seed = ParseNumber<std::uint64_t>(v);
             if (!options.seed)
                 return Error {fmt::format("--seed takes a whole number, not \"{}\"", v)};
             return {};
         }},
        {"--log-level", [&](const std::string& v) -> Result<void> {
             if (v != "info" && v != "warning" && v != "error")
                 return Error {fmt::format("--log-level takes info, warning or error, not \"{}\"", v)};
             options.logLevel = v;
             return {};
         }},
        {"--autoplay", [&](const std::string& v) -> Result<void> {
             options.autoplay = ParseNumber<int>(v);
             // Zero levels is accepted; "-3" parses as an int and is refused here.
             if (!options.autoplay || *options.autoplay < 0)
                 return Error {fmt::format("--autoplay takes a number of levels, not \"{}\"", v)};
             return {};
         }},
        {"--screenshots", [&](const std::string& v) -> Result<void> { options.screenshots = v; return {}; }},
        {"--window", [&](const std::string& v) { return ParseWindowSize(v, options); }},
    };
    const std::map<std::string, bool*> flags {
        {"--headless", &options.headless},
        {"--fast", &options.fast},
        {"--fullscreen", &options.fullscreen},
        {"--help", &options.help},
        {"-h", &options.help},
        {"--version", &options.version},
    };

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> inlineValue;
        // Only the first equals sign splits, so "--setting=Release=false" becomes the name
        // "--setting" with the value "Release=false".
        if (auto equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
            inlineValue = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        // A flag takes no value: "--fast=1" falls through to the setters, is not found there and
        // ends as an unknown option.
        if (auto flag = flags.find(name); flag != flags.end() && !inlineValue) {
            *flag->second = true;
            continue;
        }
        auto setter = withValue.find(name);
        if (setter == withValue.end())
            return Error {fmt::format("unknown option \"{}\"", arguments[i])};
        if (!inlineValue && i + 1 >= arguments.size())
            return Error {fmt::format("{} needs a value", name)};
        // Advancing i here consumes the value, so the loop does not read it again as an option.
        const std::string value = inlineValue ? *inlineValue : arguments[++i];
        if (Result<void> set = setter->second(value); !set)
            return set.GetError();
    }
    // Reached only if every argument parsed, so a bad value is still an error next to --help.
    if (options.help || options.version)
        return options;
    if (options.fast && !options.headless)
        return Error {"--fast needs --headless"};
    return options;
}

std::string Options::Usage()
{
    return R"(usage: songquiz [options]
  --headless            run without a window (offscreen drawing, no sound device)
  --fast                with --headless: step simulated time as fast as the machine allows
  --autoplay N          a bot plays N levels through the real UI, prints a JSON summary, exits
  --seed S              seed of every random draw
  --screenshots DIR     save a PNG of each screen and window when it is first shown (also of a
                        bot's run); without --data-dir the game's store is kept in memory
  --data-dir DIR        where the game keeps its store and song cache
  --assets DIR          the assets folder
  --setting key=value   override a setting (repeatable)
  --log-level LEVEL     info, warning or error
  --window WxH          window size (default 540x960)
  --fullscreen          fill the screen
  -h, --help            print this and exit
  --version             print the version and exit
)";
}
