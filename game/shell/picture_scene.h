#pragma once

#include "engine/core/result.h"
#include "engine/core/subscription.h"
#include "engine/scene/node.h"

#include <functional>
#include <memory>
#include <string_view>

class Main;
class ScenesManager;
class SongLevel;
struct GameplayConstants;

/// The level panel of the main scene: a backdrop, the back button and the node the song level
/// builds its own content in. The panel starts the song level the first time it opens and
/// loads the current level on it each time.
class PictureScene {
public:
    struct Services {
        ScenesManager& scenes;
        Main& main;
        GameplayConstants& constants;
        /// Offered when a level starts right after a passed one; may be empty.
        const std::function<void()>& showAdBubble;
        /// The level the panel plays, as the scene flow holds it; may be null.
        SongLevel* const& songLevel;
    };

    // Nodes the panel is wired to, by path from its root.
    static constexpr std::string_view kBackButton = "Home";
    /// Empty and the size of the panel; the song level instantiates its template in it.
    static constexpr std::string_view kLevelRoot = "LevelRoot";

    /// Wires a level panel tree; fails, naming the template and every missing node, when the
    /// tree lacks one.
    static Result<std::unique_ptr<PictureScene>> Create(Node& panel, Services services);
    ~PictureScene();
    PictureScene(const PictureScene&) = delete;
    PictureScene& operator=(const PictureScene&) = delete;

    /// The panel opens: the first time the song level starts and the back button is bound;
    /// every time the current level loads.
    void Init();
    /// Loads the current level on the song level; isNew false replays the level as it was.
    void StartFillingGame(bool isNew);

    [[nodiscard]] Node* Root() const { return root.Get(); }
    [[nodiscard]] Node* LevelRoot() const { return levelRoot.Get(); }

    bool isInit = false;

private:
    PictureScene(Node& panel, Services services, Node& levelRoot);

    Services services;
    NodeRef root;
    NodeRef levelRoot;
    Subscription backClick;
};
