#pragma once

#include "engine/scene/draw_list.h"
#include "engine/scene/node.h"
#include "engine/tween/tween.h"

#include <array>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>

class Button;
class Image;
class LivesSystem;
class Text;
class TweenManager;
class UIManager;

/// One answer button of the level: shows a title, refuses taps while the player has no life
/// (offering lives instead), and shows its normal, selected, excluded and flashing looks.
class SoundItem {
public:
    using Callback = std::function<void(int id)>;
    /// How a judged answer looks: it says the result by an icon as well as by colour.
    enum class Verdict { Right, Wrong };
    struct Services {
        TweenManager& tweens;
        LivesSystem& lives;
        UIManager& windows;
    };

    /// Look of the flash: up to this opacity and back, twice.
    static constexpr float kFlashOpacity = 0.4f;
    static constexpr double kFlashHalfCycle = 0.2;
    /// A wrong answer shakes sideways: this far, this fast, this many half-swings.
    static constexpr float kShakeDistance = 16;
    static constexpr double kShakeHalfSwing = 0.05;
    static constexpr int kShakeHalfSwings = 6;

    /// root is an answer button of the level template: a button with the children "Normal"
    /// and "Selected" (the two looks), "Right" and "Wrong" (the judged looks, each with an
    /// "Icon"), "Name" (the title), "Flicker" (the flash) and "Exclude" (shown when the hint
    /// takes the answer away). Missing parts are logged; the button then works without them.
    SoundItem(Node& root, Services services);
    SoundItem(const SoundItem&) = delete;
    SoundItem& operator=(const SoundItem&) = delete;

    /// Keeps the callback and binds the tap; once.
    void Init(Callback callback);
    void SetData(std::string_view title, int id);
    /// Normal look.
    void RestSelect();
    /// Normal look, no answer, not excluded, tappable.
    void Rest();
    /// Marked as a wrong answer taken away, and no longer tappable.
    void SetExclude();
    /// Not tappable until Rest(), without the excluded mark: the answer has been judged.
    void Lock();
    /// Flashes twice.
    void Fail();
    /// The judged look until Rest(): green with a tick, or red with a cross and a shake.
    void ShowVerdict(Verdict verdict);
    /// True with a life left; otherwise the buy-lives window opens.
    bool CheckLives();
    /// What a tap does.
    void OnTap();

    [[nodiscard]] int Id() const { return id; }
    [[nodiscard]] std::string Title() const;
    [[nodiscard]] bool Selected() const;
    [[nodiscard]] bool Excluded() const;
    [[nodiscard]] bool Tappable() const;
    [[nodiscard]] bool Flashing() const { return flash.Active(); }
    [[nodiscard]] std::optional<Verdict> ShownVerdict() const { return verdictShown; }
    [[nodiscard]] bool Shaking() const { return shake.Active(); }
    [[nodiscard]] Node* RootNode() const { return root.Get(); }

private:
    void SetLook(int look);
    void SetTitleEffects(Color color);
    void HideVerdict();

    Services services;
    NodeRef root;
    Button* click = nullptr;
    Image* flicker = nullptr;
    Node* exclude = nullptr;
    Text* name = nullptr;
    std::array<Node*, 2> Sprites {}; // [0] normal, [1] selected
    // Outline and shadow of the title, normal and selected.
    std::array<Color, 2> Colors {Color {91, 44, 131, 255}, Color {180, 87, 10, 255}};
    std::array<Node*, 2> verdictLooks {}; // [0] right, [1] wrong
    std::array<Color, 2> verdictColors {Color {14, 107, 51, 255}, Color {142, 31, 31, 255}};
    std::optional<Verdict> verdictShown;
    float restX = 0; // where the shake returns to
    int id = -1;
    int look = 0;
    Callback call;
    TweenHandle flash;
    TweenHandle shake;
    std::shared_ptr<int> alive = std::make_shared<int>(0); // guards the tap listener
};
