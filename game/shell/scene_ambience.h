#pragma once

#include "engine/core/frame_loop.h"
#include "engine/core/subscription.h"
#include "engine/scene/node.h"

#include <optional>
#include <string_view>
#include <vector>

class Engine;

/// The idle motion that keeps a still screen alive: its records ("Disc") turn, its notes
/// ("Note...") bob, the dots under "Sparkles" twinkle and its main button breathes. It moves
/// only while the screen is shown and the game has the focus; in the background nothing of it
/// changes, so nothing needs drawing, and a stopped screen stands in its rest pose.
class SceneAmbience {
public:
    /// The record turns this fast, in degrees a second of game time.
    static constexpr float kRecordDegreesPerSecond = 24;
    static constexpr float kNoteRise = 18;
    static constexpr double kNoteSeconds = 1.3; // one way
    static constexpr float kSparkDimAlpha = 0.25F;
    static constexpr float kBreathScale = 1.04F;
    static constexpr double kBreathSeconds = 1.2; // one way
    /// New poses a second. The motion is slow, so this reads as smooth, and it keeps the
    /// window's redraws (the whole screen each) to a fraction of its frame rate.
    static constexpr double kPosesPerSecond = 15;

    /// root and engine outlive this, or root goes first; mainButton names the node under root
    /// that breathes (empty: none).
    SceneAmbience(Node& root, Engine& engine, std::string_view mainButton);
    ~SceneAmbience();
    SceneAmbience(const SceneAmbience&) = delete;
    SceneAmbience& operator=(const SceneAmbience&) = delete;

    [[nodiscard]] bool Moving() const { return moving; }
    [[nodiscard]] const Node* Root() const { return root.Get(); }

private:
    /// A node that moves, and the pose it returns to when the motion stops.
    struct Resting {
        Resting(NodeRef node, const Node& from);
        void Restore() const;
        NodeRef node;
        Vec2 position;
        Vec2 scale;
        float alpha = 1;
        float rotation = 0;
    };

    void Collect(Node& node);
    void Step();
    void Apply() const;
    void Stop();

    Engine& engine;
    NodeRef root;
    std::vector<Resting> records;
    std::vector<Resting> notes;
    std::vector<Resting> sparks;
    std::optional<Resting> breathing;
    bool focused = true;
    bool moving = false;
    bool applied = false;
    double lastTime = 0;
    double motionTime = 0; // since the screen last came to the front
    double sinceApplied = 0;
    Subscription focus;
    StepHandle step; // last: unregistered before the rest goes
};
