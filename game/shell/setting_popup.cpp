/*
 * Turns taps on the popup's buttons into changes of the stored music and sound switches, then
 * repaints each switch from the store. Create builds the tree hidden and calls Start, which binds
 * the buttons and paints both looks. A toggle goes through the running manager when there is one
 * and writes the key itself otherwise. The look is read back from the store either way, so the
 * repaint has to come after the change.
 */
#include "game/shell/setting_popup.h"

#include "engine/core/log.h"
#include "engine/scene/button.h"
#include "engine/scene/template_loader.h"
#include "engine/storage/key_value_store.h"
#include "game/shell/background_music.h"
#include "game/shell/sound_manager.h"

Result<std::unique_ptr<SettingPopup>> SettingPopup::Create(TemplateLoader& templates, Node& parent, KeyValueStore& store)
{
    auto tree = templates.Instantiate(kTemplate);
    if (!tree)
        return tree.GetError();
    Node& root = parent.AddChild(std::move(tree).Value());
    root.SetActive(false);
    // The click handlers capture the popup's address, so it is put on the heap before Start binds
    // them; handing over the pointer later does not move it.
    auto popup = std::make_unique<SettingPopup>(root, store);
    popup->Start();
    return popup;
}

SettingPopup::SettingPopup(Node& root, KeyValueStore& store)
    : root(root.Ref())
    , store(store)
{
}

void SettingPopup::Start()
{
    musicClick = Bind(kMusicButton, &SettingPopup::MusicToggle);
    soundClick = Bind(kSoundButton, &SettingPopup::SoundToggle);
    closeClick = Bind(kCloseButton, &SettingPopup::Hide);
    confirmClick = Bind(kConfirmButton, &SettingPopup::Hide);
    ShowMusicState();
    ShowSoundState();
}

bool SettingPopup::Visible() const
{
    const Node* node = root.Get();
    return node && node->ActiveSelf();
}

void SettingPopup::SetVisible(bool visible)
{
    if (Node* node = root.Get())
        node->SetActive(visible);
}

void SettingPopup::MusicToggle()
{
    // Read before anything changes it, because the music is told the state before the press. Only
    // an exact 1 counts as on, so the fallback turns 1 into 0 and any other value into 1.
    const bool wasOn = store.GetInt(kMusicEnabledKey, {0, 1}) == 1;
    if (BackgroundMusic* music = BackgroundMusic::Existing())
        music->OnMusicButtonPressed(wasOn);
    else
        store.SetInt(kMusicEnabledKey, wasOn ? 0 : 1);
    ShowMusicState();
}

void SettingPopup::SoundToggle()
{
    if (SoundManager* manager = SoundManager::Existing())
        manager->ToggleSound();
    else
        store.SetInt(kSoundEnabledKey, store.GetInt(kSoundEnabledKey, {0, 1}) == 1 ? 0 : 1);
    ShowSoundState();
}

void SettingPopup::ShowMusicState() const { ShowState(kMusicButton, store.GetInt(kMusicEnabledKey, {0, 1}) == 1); }

void SettingPopup::ShowSoundState() const { ShowState(kSoundButton, store.GetInt(kSoundEnabledKey, {0, 1}) == 1); }

void SettingPopup::ShowState(std::string_view buttonPath, bool on) const
{
    const Node* node = root.Get();
    Node* button = node ? node->Find(buttonPath) : nullptr;
    // Silent, since Bind has already logged a missing button during Start. Each look below is
    // optional too, so a switch with just one of them still works.
    if (!button)
        return;
    if (Node* look = button->Find(kOnState))
        look->SetActive(on);
    if (Node* look = button->Find(kOffState))
        look->SetActive(!on);
}

Subscription SettingPopup::Bind(std::string_view path, void (SettingPopup::*action)())
{
    const Node* node = root.Get();
    Button* button = node ? node->Find<Button>(path) : nullptr;
    if (!button) {
        Log::Error("settings popup: no button at {}/{}", node ? node->Path() : std::string("(gone)"), path);
        return {};
    }
    return button->OnClick([this, action] { (this->*action)(); });
}
