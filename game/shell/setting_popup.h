#pragma once

#include "engine/core/result.h"
#include "engine/scene/node.h"
#include "engine/scene/signal.h"

#include <memory>
#include <string_view>

class KeyValueStore;
class TemplateLoader;

/// The home panel's settings popup: a music switch and a sound switch, each showing the
/// stored state, and a close button. The music switch goes through the background music,
/// the sound switch through the sound manager; with either missing the switch still flips
/// its stored key.
class SettingPopup {
public:
    static constexpr std::string_view kTemplate = "Prefabs/UI/SettingPopup";
    // Nodes the popup is wired to, by path from its root.
    static constexpr std::string_view kMusicButton = "Panel/MusicRow/MusicBtn";
    static constexpr std::string_view kSoundButton = "Panel/SoundRow/SoundBtn";
    static constexpr std::string_view kCloseButton = "Panel/CloseBtn";
    static constexpr std::string_view kConfirmButton = "Panel/ConfirmBtn";
    // Children of each switch: the look while on and the look while off.
    static constexpr std::string_view kOnState = "On";
    static constexpr std::string_view kOffState = "Off";

    /// Builds the popup from its template as the last child of parent, hidden and started.
    static Result<std::unique_ptr<SettingPopup>> Create(TemplateLoader& templates, Node& parent, KeyValueStore& store);

    /// Wires an existing popup tree; nothing is bound until Start().
    SettingPopup(Node& root, KeyValueStore& store);

    /// Binds the switches and the close buttons and shows both states. A node missing from
    /// the tree is logged and its part does nothing.
    void Start();

    [[nodiscard]] bool Visible() const;
    void SetVisible(bool visible);
    /// What the home panel's settings button does.
    void ToggleVisible() { SetVisible(!Visible()); }

    void MusicToggle();
    void SoundToggle();

    /// The popup's root node, or null once the tree is gone.
    [[nodiscard]] Node* Root() const { return root.Get(); }

private:
    void Hide() { SetVisible(false); }
    void ShowMusicState() const;
    void ShowSoundState() const;
    void ShowState(std::string_view buttonPath, bool on) const;
    [[nodiscard]] Subscription Bind(std::string_view path, void (SettingPopup::*action)());

    NodeRef root;
    KeyValueStore& store;
    Subscription musicClick;
    Subscription soundClick;
    Subscription closeClick;
    Subscription confirmClick;
};
