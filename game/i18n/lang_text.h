#pragma once

#include <string>
#include <vector>

class Lang;
class Node;

/// How a text is set in one language: whether it shrinks to fit, its size, and its height.
struct LangTextConfig {
    std::string langName;
    bool bestFit = false;
    int fontSize = 0;
    int height = 0; // 0 keeps the laid-out height
};

/// Translates the text of a node through Lang and sets it in the language's style: the
/// language's font, and the size and height of the config for the language, if any.
class LangText {
public:
    /// Translates and styles node's Text at once; a node without one is left alone.
    LangText(Node& node, const Lang& lang, std::vector<LangTextConfig> langConfigs);

    /// The font the text is to be written in (the language's; empty: the game's default).
    [[nodiscard]] const std::string& FontName() const { return fontName; }
    /// Whether the text is to shrink to fit its rectangle in this language.
    [[nodiscard]] bool BestFit() const { return bestFit; }

private:
    std::string fontName;
    bool bestFit = false;
};
