#pragma once

#include "engine/scene/draw_list.h"
#include "engine/scene/widget.h"

#include <string>

class LanguageLocalizationManager;
class Node;
class Random;

/// Fills the text of its node from the localization table: the looked-up text, "XXX" in it
/// replaced when a replacement is given, upper-cased on request, coloured from a gradient at
/// a random point on request. A node's owner calls UpdateText (or RefreshAll on a subtree)
/// when the node comes on screen.
class LocalizedText final : public Widget {
public:
    struct ColorRange {
        Color from;
        Color to;
    };

    explicit LocalizedText(std::string textID)
        : textID(std::move(textID))
    {
    }

    /// Adds a LocalizedText for textID to node (which should carry a Text) and returns it.
    static LocalizedText& Attach(Node& node, std::string textID);
    /// Updates every LocalizedText under root (root included) that is active in the tree.
    static void RefreshAll(Node& root, LanguageLocalizationManager& localization, Random& random);

    void UpdateText(LanguageLocalizationManager& localization, Random& random);

    std::string textID;
    std::string XXX; // the replacement of "XXX" in the text; empty: none
    bool capitalized = false;
    bool randomColor = false;
    ColorRange colorRange;
};
