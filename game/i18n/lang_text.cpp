/*
 * Translates a node's text once, using the text already in it as the lookup key, then applies the
 * first config for the current language.
 */
#include "game/i18n/lang_text.h"

#include "engine/scene/node.h"
#include "engine/scene/text.h"
#include "game/i18n/lang.h"

LangText::LangText(Node& node, const Lang& lang, std::vector<LangTextConfig> langConfigs)
{
    Text* text = node.GetWidget<Text>();
    if (!text)
        return;
    text->SetText(lang.translate(text->GetText()));
    fontName = lang.Font();
    for (const LangTextConfig& config : langConfigs) {
        if (config.langName != lang.Language())
            continue;
        bestFit = config.bestFit;
        // A size of 0 or less keeps the size the text already has.
        if (config.fontSize > 0)
            text->SetFontSize(static_cast<float>(config.fontSize));
        if (config.height != 0)
            node.SetSizeDelta({node.SizeDelta().x, static_cast<float>(config.height)});
        break;
    }
}
