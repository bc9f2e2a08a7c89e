/*
 * Drives one answer button by switching child nodes on and off and running two tweens, a flash and
 * a shake. The parts are looked up once in the constructor and kept as raw pointers, so the
 * methods check that the root still exists before using them. A round goes from Rest through
 * SetData to a tap, which reports the id through the callback; ShowVerdict then covers the normal
 * and selected looks until the next Rest.
 */
#include "game/song/sound_item.h"

#include "engine/core/log.h"
#include "engine/scene/button.h"
#include "engine/scene/image.h"
#include "engine/scene/text.h"
#include "engine/tween/tween_manager.h"
#include "game/shell/lives_system.h"
#include "game/shell/ui_manager.h"
#include "game/shell/window_base.h"

namespace {

// A missing part is logged and returned as null, so each use of a part has to test its pointer.
template <typename T> T* FindPart(Node& root, std::string_view name, std::string_view kind)
{
    T* part = root.Find<T>(name);
    if (!part)
        Log::Error("answer button {}: no {} '{}'", root.Path(), kind, name);
    return part;
}

Node* FindNodePart(Node& root, std::string_view name)
{
    Node* part = root.Find(name);
    if (!part)
        Log::Error("answer button {}: no part '{}'", root.Path(), name);
    return part;
}

} // namespace

SoundItem::SoundItem(Node& rootNode, Services services)
    : services(services)
    , root(rootNode.Ref())
{
    click = rootNode.GetWidget<Button>();
    if (!click)
        Log::Error("answer button {}: the node has no button", rootNode.Path());
    flicker = FindPart<Image>(rootNode, "Flicker", "image");
    exclude = FindNodePart(rootNode, "Exclude");
    name = FindPart<Text>(rootNode, "Name", "text");
    Sprites = {FindNodePart(rootNode, "Normal"), FindNodePart(rootNode, "Selected")};
    verdictLooks = {FindNodePart(rootNode, "Right"), FindNodePart(rootNode, "Wrong")};
    // Read before any shake can move the node; both the shake and HideVerdict return to this x.
    restX = rootNode.AnchoredPosition().x;
    if (flicker)
        flicker->SetOpacity(0);
    Rest();
}

void SoundItem::Init(Callback callback)
{
    call = std::move(callback);
    if (Node* node = root.Get())
        ConnectClick(*node, alive, [this] { OnTap(); });
}

void SoundItem::SetData(std::string_view title, int answerId)
{
    id = answerId;
    if (name && !root.Expired())
        name->SetText(std::string(title));
}

std::string SoundItem::Title() const { return name && !root.Expired() ? name->GetText() : std::string(); }

// value indexes both Sprites and Colors, so it must be 0 or 1. The look is remembered even when
// the node is gone.
void SoundItem::SetLook(int value)
{
    look = value;
    if (root.Expired())
        return;
    for (std::size_t i = 0; i < Sprites.size(); ++i) {
        if (Sprites[i])
            Sprites[i]->SetActive(static_cast<int>(i) == value);
    }
    SetTitleEffects(Colors[static_cast<std::size_t>(value)]);
}

// Reads the present outline and shadow and changes only their colour, so their other settings
// stay.
void SoundItem::SetTitleEffects(Color color)
{
    if (!name || root.Expired())
        return;
    TextEffect outline = name->Outline();
    outline.color = color;
    name->SetOutline(outline);
    TextEffect shadow = name->Shadow();
    shadow.color = color;
    name->SetShadow(shadow);
}

// Hides both sprites but leaves look alone, so Selected still tells whether the judged answer was
// the tapped one.
void SoundItem::ShowVerdict(Verdict verdict)
{
    Node* node = root.Get();
    if (!node)
        return;
    verdictShown = verdict;
    const auto index = static_cast<std::size_t>(verdict == Verdict::Right ? 0 : 1);
    for (Node* sprite : Sprites) {
        if (sprite)
            sprite->SetActive(false);
    }
    for (std::size_t i = 0; i < verdictLooks.size(); ++i) {
        if (verdictLooks[i])
            verdictLooks[i]->SetActive(i == index);
    }
    SetTitleEffects(verdictColors[index]);
    if (verdict != Verdict::Wrong)
        return;
    shake.Kill();
    // The tween starts from where the node stands. With restX 100, a shake cut off at 110 would
    // otherwise make the next one swing between 110 and 116 and end at 110. A full shake is 6
    // half-swings of 0.05 s, 0.3 s in all.
    node->SetAnchoredPosition({restX, node->AnchoredPosition().y});
    // An even number of half-swings ends where it began.
    shake = TweenHandle(services.tweens.MoveX(*node, restX + kShakeDistance, kShakeHalfSwing)
                            .SetEase(Ease::InOutSine)
                            .SetLoops(kShakeHalfSwings, LoopType::Yoyo));
}

void SoundItem::HideVerdict()
{
    verdictShown.reset();
    Node* node = root.Get();
    if (!node)
        return;
    for (Node* look : verdictLooks) {
        if (look)
            look->SetActive(false);
    }
    // Only an interrupted shake leaves the node off its place, so the position is put back just in
    // that case.
    if (shake.Active()) {
        shake.Kill();
        node->SetAnchoredPosition({restX, node->AnchoredPosition().y});
    }
}

void SoundItem::RestSelect() { SetLook(0); }

// The verdict is hidden first, then RestSelect brings back the normal sprite and title colours
// that ShowVerdict replaced. With id -1 a tap reports nothing until SetData gives an answer.
void SoundItem::Rest()
{
    HideVerdict();
    RestSelect();
    id = -1;
    if (root.Expired())
        return;
    if (exclude)
        exclude->SetActive(false);
    if (click)
        click->SetInteractable(true);
}

void SoundItem::SetExclude()
{
    if (root.Expired())
        return;
    if (exclude)
        exclude->SetActive(true);
    if (click)
        click->SetInteractable(false);
}

void SoundItem::Lock()
{
    if (click && !root.Expired())
        click->SetInteractable(false);
}

void SoundItem::Fail()
{
    if (!flicker || root.Expired())
        return;
    flash.Kill();
    // Starting from zero makes the flash end invisible even if it cuts off an earlier one; the
    // four half-cycles last 0.8 s.
    flicker->SetOpacity(0);
    // Four half-cycles of a yoyo end where they began.
    flash = TweenHandle(services.tweens.Fade(*flicker, kFlashOpacity, kFlashHalfCycle)
                            .SetEase(Ease::Linear)
                            .SetLoops(4, LoopType::Yoyo));
}

bool SoundItem::CheckLives()
{
    if (services.lives.Lives() > 0)
        return true;
    services.windows.ShowWindow(WindowType::BuyLivesWindow);
    return false;
}

void SoundItem::OnTap()
{
    // Lives are checked first, so a tap without lives opens the window even on a button that has
    // no answer.
    if (!CheckLives() || id == -1)
        return;
    // The selected look is set before the callback runs, so whatever the callback shows on the
    // button stays on top.
    SetLook(1);
    if (call)
        call(id);
}

bool SoundItem::Selected() const { return look == 1; }

bool SoundItem::Excluded() const { return exclude && !root.Expired() && exclude->ActiveSelf(); }

bool SoundItem::Tappable() const { return click && !root.Expired() && click->Interactable(); }
