#pragma once

#include "engine/core/singleton.h"

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

/// The names a language's players go by, for texts that need someone to mention.
struct LangNames {
    std::vector<std::string> names;
};

/// The second text lookup: a key -> text table per language from the JSON files "Lang/<lang>"
/// ({"fontPath": font resource, "items": [{"key", "value"}]}), with the language's font, and a
/// list of names from "Lang/name/<lang>" (English when the language has none). The language is
/// "cn" on a Chinese system and "en" otherwise.
class Lang : public SingletonComponent<Lang> {
public:
    Lang(std::filesystem::path assetsDir, std::string language);

    /// (Re)reads the language's files; a missing or broken file leaves its part empty, logged.
    void init();
    /// The text of key, or key itself when the table has none.
    [[nodiscard]] std::string translate(std::string_view key) const;

    [[nodiscard]] const std::string& Language() const { return language; }
    [[nodiscard]] const LangNames& GetLangNames() const { return langNames; }
    /// The font resource the language's texts are written in; empty for the default font.
    [[nodiscard]] const std::string& Font() const { return font; }

private:
    std::filesystem::path assetsDir;
    std::string language;
    std::map<std::string, std::string, std::less<>> localizedText;
    LangNames langNames;
    std::string font;
};
