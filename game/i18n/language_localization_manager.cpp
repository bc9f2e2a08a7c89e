/*
 * Looks up texts in a CSV table that has the key in its first column and one column for each
 * language after it. The first lookup loads the table through Find, keeping only the column of the
 * system language. The GetString overloads and GetFormatted then fill the marks in the found text:
 * a star, XXX, YYY or numbered braces. An unknown key gives kNotFound, and a table that can't be
 * read makes every key unknown.
 */
#include "game/i18n/language_localization_manager.h"

#include "engine/core/log.h"
#include "engine/storage/key_value_store.h"
#include "game/i18n/my_lang_util.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace {

bool IsBreak(char c) { return c == ',' || c == '\r' || c == '\n'; }

std::string Lower(std::string_view text)
{
    std::string lower(text);
    // The unsigned parameter matters: std::tolower is undefined for negative values, which a plain
    // char can hold for bytes outside ASCII.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

// Expects lower-case input. A code matches alone or before a dash or underscore, so "zh" and
// "zh-cn" match but "zhx" does not; a name matches as a prefix, as in "chinesesimplified".
bool IsLanguage(std::string_view lower, std::string_view code, std::string_view name)
{
    return lower == code || lower.starts_with(std::string(code) + "-") || lower.starts_with(std::string(code) + "_")
        || lower.starts_with(name);
}

/// The end of the content of a quoted field opening at `quote`, or npos when it has none: the
/// content is one or more units (a character other than a quote, or two quotes) and the
/// longest content that a closing quote follows is taken.
std::size_t QuotedContentEnd(std::string_view line, std::size_t quote)
{
    // Collects each position where the content could end. For "a""b" these are 2, 4 and 5, and the
    // quote at 5 closes the field.
    std::vector<std::size_t> ends;
    std::size_t at = quote + 1;
    while (at < line.size()) {
        if (line[at] != '"')
            at += 1;
        else if (at + 1 < line.size() && line[at + 1] == '"')
            at += 2;
        else
            break;
        ends.push_back(at);
    }
    // Going backwards finds the longest content first. In "a"" the pair of quotes runs to the end
    // of the line at 4, where nothing closes it, so the search falls back to 2 and the content is
    // a.
    for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
        if (*end < line.size() && line[*end] == '"')
            return *end;
    }
    return std::string_view::npos;
}

}

LanguageLocalizationManager::LanguageLocalizationManager(Services services)
    : services(std::move(services))
{
}

// Every pass of the loop adds one field and moves at forward, so it ends on any input. The line
// a,,b gives a, an empty field and b, while a comma at the very end adds no field: a, gives just
// one.
std::vector<std::string> LanguageLocalizationManager::SplitCsvLine(std::string_view line)
{
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        if (IsBreak(line[at])) {
            // An empty field; a comma ends it, a line break is passed over.
            fields.emplace_back();
            ++at;
            continue;
        }
        // A quoted field may contain commas. When no closing quote is found, the field is read as
        // plain text up to the next break, its opening quote included.
        std::size_t end = line[at] == '"' ? QuotedContentEnd(line, at) : std::string_view::npos;
        if (end != std::string_view::npos) {
            fields.emplace_back(line.substr(at + 1, end - at - 1));
            at = end + 1;
        } else {
            end = at;
            while (end < line.size() && !IsBreak(line[end]))
                ++end;
            fields.emplace_back(line.substr(at, end - at));
            at = end;
        }
        if (at < line.size() && line[at] == ',')
            ++at;
    }
    return fields;
}

// The result is stored and also picks the table column, so the numbers must keep to the column
// order. Any other language gives 0.
int LanguageLocalizationManager::LanguageIndex(std::string_view systemLanguage)
{
    const std::string lower = Lower(systemLanguage);
    if (IsLanguage(lower, "zh", "chinese"))
        return 1;
    if (IsLanguage(lower, "ja", "japanese"))
        return 2;
    if (IsLanguage(lower, "pt", "portuguese"))
        return 3;
    if (IsLanguage(lower, "ko", "korean"))
        return 4;
    return 0;
}

void LanguageLocalizationManager::LoadLocalization()
{
    // The table is created before the file is opened. If reading fails, it stays empty but
    // present, and Find does not try the file again at each lookup.
    localization.emplace();
    currentLanguage = LanguageIndex(services.systemLanguage);
    services.store.SetInt(kCurrentLanguageKey, currentLanguage);
    std::ifstream file(services.table, std::ios::binary);
    if (!file) {
        Log::Error("localization: cannot read {}", services.table.string());
        return;
    }
    // Column 0 holds the key, so language 4 reads column 5 and a line needs at least 6 fields.
    const auto column = static_cast<std::size_t>(currentLanguage + 1);
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        // Blank lines are counted too, so that the number in the log matches the line in the file.
        ++number;
        if (line.ends_with('\r'))
            line.pop_back();
        if (line.empty())
            continue;
        std::vector<std::string> fields = SplitCsvLine(line);
        if (fields.size() <= column) {
            Log::Error("localization: {} line {} has {} fields, too few for column {}; skipped",
                services.table.filename().string(), number, fields.size(), column);
            continue;
        }
        // The first line with a key wins. As column is at least 1, moving that field leaves
        // fields[0] intact for the log message.
        if (!localization->emplace(fields[0], std::move(fields[column])).second)
            Log::Error("localization: {} line {} repeats the key '{}'; skipped", services.table.filename().string(),
                number, fields[0]);
    }
}

// The pointer leads into the table and is null for an unknown key. Another LoadLocalization
// replaces the table and leaves earlier pointers dangling.
const std::string* LanguageLocalizationManager::Find(std::string_view key)
{
    if (!localization)
        LoadLocalization();
    const auto found = localization->find(key);
    return found == localization->end() ? nullptr : &found->second;
}

// Turns the setting from hex into UTF-16, decrypts it with the configured key and returns UTF-8. A
// failure in either of the first two steps is logged and gives empty text, so GetString then just
// drops the stars.
std::string LanguageLocalizationManager::Placeholder() const
{
    Result<std::u16string> scrambled = MyLangUtil::FromHex(services.scrambledPlaceholder);
    if (!scrambled) {
        Log::Error("localization: the scrambled placeholder setting: {}", scrambled.GetError().message);
        return {};
    }
    Result<std::u16string> plain = MyLangUtil::Decrypt(*scrambled, MyLangUtil::ToUtf16(services.scramblerKey));
    if (!plain) {
        Log::Error("localization: {}", plain.GetError().message);
        return {};
    }
    return MyLangUtil::ToUtf8(*plain);
}

std::string LanguageLocalizationManager::ReplaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    // An empty search text is found at every position without moving at forward, so the loop below
    // would never end.
    if (from.empty())
        return std::string(text);
    std::string out;
    std::size_t at = 0;
    for (std::size_t found = text.find(from); found != std::string_view::npos; found = text.find(from, at)) {
        out.append(text.substr(at, found - at));
        out.append(to);
        // The search goes on behind the match in the source text, so inserted text is not searched
        // again: replacing a with aa in aba gives aabaa.
        at = found + from.size();
    }
    out.append(text.substr(at));
    return out;
}

std::string LanguageLocalizationManager::FormatPlaceholders(
    std::string_view text, std::initializer_list<std::string_view> values)
{
    std::string out(text);
    int index = 0;
    // The first value fills {0}, the second {1} and so on. A number without a value stays as it
    // is: "{0}/{2}" with the single value 5 gives "5/{2}".
    for (std::string_view value : values)
        out = ReplaceAll(out, "{" + std::to_string(index++) + "}", value);
    return out;
}

std::string LanguageLocalizationManager::GetString(std::string_view key)
{
    const std::string* text = Find(key);
    if (!text)
        return std::string(kNotFound);
    // The placeholder is decrypted anew on each call, so texts without a star skip that work.
    if (text->find('*') == std::string::npos)
        return *text;
    return ReplaceAll(*text, "*", Placeholder());
}

std::string LanguageLocalizationManager::GetString(std::string_view key, std::string_view xxx)
{
    const std::string* text = Find(key);
    return text ? ReplaceAll(*text, "XXX", xxx) : std::string(kNotFound);
}

std::string LanguageLocalizationManager::GetString(std::string_view key, std::string_view xxx, std::string_view yyy)
{
    const std::string* text = Find(key);
    return text ? ReplaceAll(ReplaceAll(*text, "XXX", xxx), "YYY", yyy) : std::string(kNotFound);
}

std::string LanguageLocalizationManager::GetFormatted(std::string_view key, std::initializer_list<std::string_view> values)
{
    // The key is checked first so that kNotFound is returned as it is and not run through the
    // formatting.
    if (!Find(key))
        return std::string(kNotFound);
    // GetString fills the stars before the values go in, so a star inside a value is kept.
    return FormatPlaceholders(GetString(key), values);
}
