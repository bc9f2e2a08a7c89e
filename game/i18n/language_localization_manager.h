#pragma once

#include "engine/core/singleton.h"

#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class KeyValueStore;

/// The key -> text table of the red-packet screens and of any scene text that asks, read from
/// the CSV resource with one column per language: the first column is the key, the column of
/// the device's language the text. Loaded on first use. Texts may hold "*", replaced by the
/// game's placeholder (kept scrambled in the settings), and "XXX"/"YYY" or "{0}" for values.
class LanguageLocalizationManager : public SingletonComponent<LanguageLocalizationManager> {
public:
    struct Services {
        std::filesystem::path table; // the CSV file
        KeyValueStore& store; // "currentLanguage" is kept here
        std::string systemLanguage; // "zh-Hans", "en", "ja-JP", ...
        std::string scramblerKey; // the key the placeholder is scrambled with
        std::string scrambledPlaceholder; // its code units in hex
    };

    static constexpr std::string_view kNotFound = "String not found!";
    static constexpr std::string_view kCurrentLanguageKey = "currentLanguage";

    explicit LanguageLocalizationManager(Services services);

    /// The text of key with every "*" replaced by the placeholder; kNotFound when unknown.
    [[nodiscard]] std::string GetString(std::string_view key);
    /// The text with every "XXX" replaced by xxx (and then every "YYY" by yyy); no "*" is
    /// replaced.
    [[nodiscard]] std::string GetString(std::string_view key, std::string_view xxx);
    [[nodiscard]] std::string GetString(std::string_view key, std::string_view xxx, std::string_view yyy);
    /// The text of key with "{0}", "{1}", ... replaced by the values, and "*" as in GetString.
    /// The text is never read as a format string: other braces stay as written.
    [[nodiscard]] std::string GetFormatted(std::string_view key, std::initializer_list<std::string_view> values);

    /// (Re)reads the table; a row with too few fields or a key met before is skipped with an
    /// error, the other rows still load.
    void LoadLocalization();
    [[nodiscard]] int GetCurrentLanguage() const { return currentLanguage; }
    [[nodiscard]] bool Loaded() const { return localization.has_value(); }

    /// The fields of one CSV line: a field is empty (right before a comma), a quoted run (its
    /// content without the quotes, doubled quotes left doubled, commas kept) or a run of
    /// anything but comma, CR and LF. Nothing follows a final comma; a final CR is dropped.
    [[nodiscard]] static std::vector<std::string> SplitCsvLine(std::string_view line);
    /// The language index of a system language: 1 Chinese, 2 Japanese, 3 Portuguese, 4 Korean,
    /// 0 any other; a language's text sits in column index + 1.
    [[nodiscard]] static int LanguageIndex(std::string_view systemLanguage);
    /// text with "{0}", "{1}", ... replaced by the values, nothing else touched.
    [[nodiscard]] static std::string FormatPlaceholders(std::string_view text, std::initializer_list<std::string_view> values);
    /// Every `from` in text replaced by `to`.
    [[nodiscard]] static std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

private:
    [[nodiscard]] const std::string* Find(std::string_view key);
    [[nodiscard]] std::string Placeholder() const;

    Services services;
    std::optional<std::map<std::string, std::string, std::less<>>> localization;
    int currentLanguage = 0;
};
