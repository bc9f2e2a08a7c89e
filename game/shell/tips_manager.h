#pragma once

#include "engine/core/singleton.h"
#include "engine/scene/node.h"

#include <cstddef>
#include <string_view>

class Image;
class TemplateLoader;
class Text;
class TweenManager;

/// Short messages (toasts) over everything else: one at a time, on a dark background sized to
/// the text, fading in, staying a moment and fading out. A toast asked for while one plays is
/// dropped, not queued.
class TipsManager : public SingletonComponent<TipsManager> {
public:
    /// Builds the toast from "Prefabs/UI/TipsManager" under overlay, the top-level node above
    /// the windows. templates, overlay and tweens outlive this. A duplicate made while
    /// another lives stays empty and shows nothing.
    TipsManager(TemplateLoader& templates, Node& overlay, TweenManager& tweens);
    ~TipsManager();
    TipsManager(const TipsManager&) = delete;
    TipsManager& operator=(const TipsManager&) = delete;

    /// What a button says whose feature this build does not have.
    static constexpr std::string_view kComingSoon = "敬请期待";
    /// What a video button says while no rewarded video can be shown.
    static constexpr std::string_view kNoVideo = "暂无视频，请稍后再试";
    /// The confirmation of a purchase paid in coins.
    static constexpr std::string_view kPurchased = "购买成功";

    /// Shows a toast unless one is playing, at the template's place.
    void ShowTips(std::string_view text);
    /// Shows a toast unless one is playing, centred on spot: for a window whose own buttons
    /// sit where toasts usually show.
    void ShowTipsOver(std::string_view text, const Node& spot);

    [[nodiscard]] bool Playing() const { return _tipIsPlaying; }
    /// The toast's root node, null when the template did not load.
    [[nodiscard]] Node* RootNode() const { return root.Get(); }

    /// Characters of UTF-8 text (code points, so a Chinese character counts once).
    [[nodiscard]] static std::size_t CharacterCount(std::string_view text);
    /// Background width for the text: 55 layout units a character and 10 either side.
    [[nodiscard]] static float BackgroundWidth(std::string_view text);

    static constexpr float kBackgroundHeight = 100;
    static constexpr float kBackgroundOpacity = 0.8f;
    static constexpr double kFadeInSeconds = 0.3;
    static constexpr double kFadeOutStartSeconds = 1.0; // after the toast began
    static constexpr double kFadeOutSeconds = 0.3;

private:
    void Show(std::string_view text, Vec2 position);
    void Finish();
    [[nodiscard]] bool Alive() const { return !root.Expired(); }

    TweenManager& tweens;
    NodeRef root;
    Text* _tips = nullptr;
    Image* _tipsFather = nullptr;
    bool _tipIsPlaying = false;
    Vec2 defaultPosition; // where the template puts the toast
};
