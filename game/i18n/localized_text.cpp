/*
 * Puts looked-up strings into the Text of the same node, for one widget at a time or for a whole
 * active subtree.
 */
#include "game/i18n/localized_text.h"

#include "engine/core/random.h"
#include "engine/scene/node.h"
#include "engine/scene/text.h"
#include "game/i18n/language_localization_manager.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

std::uint8_t Mix(std::uint8_t from, std::uint8_t to, double at)
{
    // The channels are promoted to int, so a falling one works too: from 200 to 100 at 0.25 gives
    // 175.
    return static_cast<std::uint8_t>(std::lround(from + (to - from) * at));
}

}

LocalizedText& LocalizedText::Attach(Node& node, std::string textID)
{
    return node.AddWidget<LocalizedText>(std::move(textID));
}

void LocalizedText::RefreshAll(Node& root, LanguageLocalizationManager& localization, Random& random)
{
    // An inactive node ends the walk here, so nothing below it is visited.
    if (!root.ActiveInHierarchy())
        return;
    for (const auto& widget : root.Widgets()) {
        if (auto* localized = dynamic_cast<LocalizedText*>(widget.get()))
            localized->UpdateText(localization, random);
    }
    for (const auto& child : root.Children())
        RefreshAll(*child, localization, random);
}

void LocalizedText::UpdateText(LanguageLocalizationManager& localization, Random& random)
{
    Text* text = Owner().GetWidget<Text>();
    if (!text)
        return;
    std::string value = localization.GetString(textID);
    if (randomColor) {
        // One draw serves all four channels, which keeps the colour on the straight line between
        // the two ends.
        const double at = random.Value();
        text->SetColor({Mix(colorRange.from.r, colorRange.to.r, at), Mix(colorRange.from.g, colorRange.to.g, at),
            Mix(colorRange.from.b, colorRange.to.b, at), Mix(colorRange.from.a, colorRange.to.a, at)});
    }
    if (!XXX.empty())
        value = LanguageLocalizationManager::ReplaceAll(value, "XXX", XXX);
    // Runs after the replacement so that the inserted value is upper-cased as well.
    if (capitalized)
        std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::toupper(c); });
    text->SetText(std::move(value));
}
