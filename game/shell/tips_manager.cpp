/*
 * Shows one short toast at a time over the game. The constructor builds the toast from its
 * template and leaves it hidden; Show fills, sizes and places it, then starts the fades, and the
 * end of the fade-out calls Finish, which hides it and lets the next one in. When setup fails, the
 * text goes to the log instead.
 */
#include "game/shell/tips_manager.h"

#include "engine/core/log.h"
#include "engine/scene/image.h"
#include "engine/scene/template_loader.h"
#include "engine/scene/text.h"
#include "engine/tween/tween_manager.h"

#include <string>

namespace {
constexpr std::string_view kTemplate = "Prefabs/UI/TipsManager";
constexpr float kWidthPerCharacter = 55;
constexpr float kHorizontalPadding = 20;
} // namespace

TipsManager::TipsManager(TemplateLoader& templates, Node& overlay, TweenManager& tweens)
    : tweens(tweens)
{
    if (IsDuplicate()) {
        Log::Warning("TipsManager: a toast overlay exists already; this one stays empty");
        return;
    }
    auto tree = templates.Instantiate(kTemplate);
    if (!tree) {
        Log::Error("TipsManager: {} did not load; toasts go to the log only", kTemplate);
        return;
    }
    Node& made = overlay.AddChild(std::move(tree).Value());
    Node* background = made.FindInDescendants("TipsFather");
    // Searched only under the background, because hiding or moving the background has to take the
    // text with it.
    Node* label = background ? background->FindInDescendants("Tips") : nullptr;
    _tipsFather = background ? background->GetWidget<Image>() : nullptr;
    _tips = label ? label->GetWidget<Text>() : nullptr;
    if (!_tipsFather || !_tips) {
        Log::Error("{}: needs an image 'TipsFather' with a text 'Tips' under it; toasts go to the log only", kTemplate);
        made.Destroy();
        // The widgets belong to the tree just destroyed, so the pointers are cleared rather than
        // left dangling.
        _tipsFather = nullptr;
        _tips = nullptr;
        return;
    }
    root = made.Ref();
    // Kept before any toast moves the background, as ShowTipsOver changes its position and
    // ShowTips must return to the template's.
    defaultPosition = background->AnchoredPosition();
    background->SetActive(false);
}

TipsManager::~TipsManager()
{
    if (IsDuplicate())
        return;
    // Empty when the tree has already gone with its overlay; the widget pointers must not be
    // followed then.
    if (Node* node = root.Get()) {
        // The fade-out's completion refers to this object.
        tweens.Kill(_tipsFather->Owner());
        tweens.Kill(_tips->Owner());
        node->Destroy();
    }
}

std::size_t TipsManager::CharacterCount(std::string_view text)
{
    std::size_t count = 0;
    for (const char byte : text) {
        // In UTF-8 the bytes after a character's first look like 10xxxxxx and are skipped. A
        // three-byte character such as E9 9F B3 counts once, for E9.
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

float TipsManager::BackgroundWidth(std::string_view text)
{
    // A text of 8 characters gives 55 * 8 + 20 = 460, however many bytes it takes.
    return kWidthPerCharacter * static_cast<float>(CharacterCount(text)) + kHorizontalPadding;
}

void TipsManager::ShowTips(std::string_view text) { Show(text, defaultPosition); }

void TipsManager::ShowTipsOver(std::string_view text, const Node& spot)
{
    if (!Alive()) {
        Show(text, defaultPosition);
        return;
    }
    // The toast is anchored at the middle of the overlay, which covers the canvas; laid-out
    // rectangles leave out a window's scale-in.
    const Rect target = spot.LayoutRect();
    const Rect overlay = root.Get()->LayoutRect();
    // The offset runs from middle to middle: a spot at x 600, 100 wide, on an overlay at x 0, 1080
    // wide, gives 650 - 540 = 110.
    Show(text,
        {target.x + target.width / 2 - (overlay.x + overlay.width / 2),
            target.y + target.height / 2 - (overlay.y + overlay.height / 2)});
}

void TipsManager::Show(std::string_view text, Vec2 position)
{
    if (!Alive()) {
        Log::Info("toast: {}", text);
        return;
    }
    // A toast asked for while another is up is dropped, not queued.
    if (_tipIsPlaying)
        return;
    _tipIsPlaying = true;
    _tipsFather->SetOpacity(0);
    _tips->SetOpacity(0);
    _tips->SetText(std::string(text));

    Node& background = _tipsFather->Owner();
    background.SetSizeDelta({ BackgroundWidth(text), kBackgroundHeight });
    background.SetAnchoredPosition(position);
    background.SetActive(true);

    tweens.Fade(*_tipsFather, kBackgroundOpacity, kFadeInSeconds);
    tweens.Fade(*_tips, 1, kFadeInSeconds);
    // Started together with the fade-in, so the delay counts from the moment the toast appears.
    // Only the background fades out; Finish resets the text.
    tweens.Fade(*_tipsFather, 0, kFadeOutSeconds).SetDelay(kFadeOutStartSeconds).OnComplete([this] { Finish(); });
}

void TipsManager::Finish()
{
    _tips->SetOpacity(0);
    _tipsFather->Owner().SetActive(false);
    // Until this is cleared, Show turns every request away, so the fade-out has to reach its
    // completion.
    _tipIsPlaying = false;
}
