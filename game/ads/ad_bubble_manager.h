#pragma once

#include "engine/core/frame_loop.h"
#include "engine/scene/node.h"
#include "game/ads/ad_bubble.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class Random;
class TemplateLoader;

/// When the ad bubble appears on the level screen and how it drifts there. Every few level starts
/// reached through the next-level button the bubble comes up at one of four anchor points with a
/// random reward type and wanders inside the box the anchors span, turning at random whenever its
/// next step would leave the box, until the player taps it.
class ADBubbleManager {
public:
    struct Services {
        TemplateLoader& templates;
        FrameLoop& loop;
        Random& random;
        UIManager& windows;
        /// The level screen the bubble drifts over; null while the main scene is not built.
        std::function<Node*()> levelPanel;
        /// Level starts from one dismissal to the next appearance (the config's cpLevelAdBubble).
        std::function<int()> cpLevelAdBubble;
    };

    static constexpr std::string_view kTemplate = "Prefabs/UI/AdBubble";
    /// The layer the template makes on the level screen, and the bubble in it.
    static constexpr std::string_view kLayer = "AdBubble";
    static constexpr std::string_view kBubble = "ADBubble";
    /// The screen of the level with the bubble up, for its picture.
    static constexpr std::string_view kScreen = "ADBubble";
    /// Canvas units a second per unit of speed, as each frame's step is scaled.
    static constexpr float kStepScale = 10;
    /// 120 canvas units a second: the bubble crosses the level screen in a few seconds.
    static constexpr float kSpeed = 12;

    explicit ADBubbleManager(Services services);
    ~ADBubbleManager();
    ADBubbleManager(const ADBubbleManager&) = delete;
    ADBubbleManager& operator=(const ADBubbleManager&) = delete;

    /// Once at start: builds the bubble on the level screen, reads the movement box from the
    /// anchors and picks a first direction.
    void Init();
    /// A level starts after the next-level button: counts it, and shows the bubble once enough
    /// were counted. Nothing while the bubble is up.
    void ShowBubble();
    /// Hides the bubble and starts counting again.
    void HideBubble();
    /// A new random direction.
    void ChangeState();

    [[nodiscard]] bool Visible() const { return startMove; }
    [[nodiscard]] int Times() const { return times; }
    /// The bubble, null before Init or once the level screen it lived on is gone.
    [[nodiscard]] ADBubble* Bubble() const { return adBubble && adBubble->Root() ? adBubble.get() : nullptr; }

    // The movement box, in the bubble's parent's layout coordinates.
    float xmin = 0;
    float xmax = 0;
    float ymin = 0;
    float ymax = 0;
    float speed = kSpeed;
    Vec2 dir;

private:
    /// Makes the bubble layer on the level screen when it is not there (at start, and after the
    /// main scene was built anew); false when it cannot.
    bool Attach();
    void Move();

    Services services;
    NodeRef layer;
    std::array<NodeRef, 4> poss; // [0] min x, [1] min y, [2] max x, [3] max y; also the spawn points
    std::unique_ptr<ADBubble> adBubble;
    bool startMove = false;
    int times = 0;
    StepHandle moveStep;
};
