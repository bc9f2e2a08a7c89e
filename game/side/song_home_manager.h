#pragma once

#include "engine/core/frame_loop.h"
#include "engine/core/subscription.h"
#include "engine/scene/node.h"

#include <array>
#include <memory>
#include <vector>

class GameServerClient;
class KeyValueStore;
class Main;
class ScrollFlow;
class TipsManager;
class TweenManager;
struct GameplayConstants;
struct GCData_Song_Change_Type;

/// One category on the home carousel: a record with the category's picture and name. The one
/// in front turns, its halo pulses and its back ring turns the other way.
class SongHome {
public:
    SongHome(Node& node, GameplayConstants& constants, TipsManager* tips);

    void Init(int type, Color picture);
    /// Writes the category's name, as the config in force gives it.
    void ShowName();
    /// Comes to the front: turns; a player's drag (init) also makes it the pending choice.
    void StartRotate(bool init);
    void StopRotate() { SetState(false); }
    void SetState(bool on);
    /// The turning and the halo's pulse, `seconds` on, at `time` seconds of turning.
    void Step(double seconds, double time);
    /// Back to the pose it turns from: record and ring upright, halo at its size.
    void RestPose();

    [[nodiscard]] Node& GetNode() const { return node; }
    [[nodiscard]] int CurType() const { return curType; }
    [[nodiscard]] bool IsStart() const { return isStart; }

    static constexpr std::string_view kSwitchedToast = "切换成功，下一关生效";

private:
    Node& node;
    GameplayConstants& constants;
    TipsManager* tips;
    int curType = 0;
    bool isStart = false;
    float rotate = 0;
};

/// The home panel's category carousel: the four categories on the curved list widget, the one
/// in force in front. Dragging another one to the front makes it the pending choice, sent to
/// the game server when the next level starts; a confirmed change from elsewhere (the category
/// window, a category the server substituted) realigns the carousel and is kept.
class SongHomeManager {
public:
    struct Services {
        GameServerClient& server;
        GameplayConstants& constants;
        Main& main;
        KeyValueStore& store;
        TipsManager* tips;
        TweenManager& tweens;
        FrameLoop& loop;
    };

    /// Wires the carousel under `homes` (its SongHome children); null when there are not four.
    static std::unique_ptr<SongHomeManager> Create(Node& homes, Services services);
    ~SongHomeManager();
    SongHomeManager(const SongHomeManager&) = delete;
    SongHomeManager& operator=(const SongHomeManager&) = delete;

    /// Realigns the carousel on the category in force (after login, after a local change).
    void GCData_Song_Get_TypeHandler();
    /// Puts `type` in front with the following categories after it; nothing is pending after.
    void RefreshSongHomes(int type);
    void GCData_Song_Change_TypeHandler(const GCData_Song_Change_Type& reply);

    /// Writes the categories' names again, as the config in force gives them.
    void ShowNames();

    [[nodiscard]] ScrollFlow& Flow() const { return flow; }
    /// Out of focus the front entry stands still in its rest pose, as the rest of the home
    /// panel does, and turns from there when the focus is back.
    void SetFocused(bool value);
    /// The entry in front, or null.
    [[nodiscard]] SongHome* Front() const;
    [[nodiscard]] Node* Root() const { return root.Get(); }

private:
    SongHomeManager(Node& homes, ScrollFlow& flow, Services services);
    [[nodiscard]] SongHome* HomeOf(const Node& node) const;
    void Step();

    static constexpr double kPoseSeconds = 0.1;

    Services services;
    NodeRef root;
    ScrollFlow& flow; // on root's node, used only while root lives
    std::vector<std::unique_ptr<SongHome>> homes;
    Subscription replies;
    StepHandle step;
    bool focused = true;
    double sincePose = 0;
    double poseTime = 0;
};
