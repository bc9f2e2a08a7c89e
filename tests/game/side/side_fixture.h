/*
 * Builds the side features by hand on top of a test game and catches what they send out in plain
 * vectors. A test shows a window, taps in it, plays the outside world through server.Reply and
 * reward, and then reads the scene or the recorded calls. Time moves only through the game's
 * Advance, which Show calls once by itself.
 */
#pragma once

#include "engine/scene/text.h"
#include "engine/storage/key_value_store.h"
#include "game/shell/coins_system.h"
#include "game/shell/main.h"
#include "game/shell/tips_manager.h"
#include "game/shell/ui_manager.h"
#include "game/side/side_features.h"
#include "tests/game/song/fake_game_server.h"
#include "tests/support/game/test_game.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

/// The side features of a game without its scene flow, on a game server that records the
/// requests and answers when told, with the rewarded videos recorded.
struct SideGame {
    explicit SideGame(TestGame::Options options = Options())
        : game(std::move(options))
    {
        Game& g = game.GetGame();
        Engine& engine = game.GetEngine();
        SideFeatures::Seams seams;
        // The video is reported as shown, but its reward is held back until the test calls it; a
        // later video replaces the held one. The lambdas capture this, so the fixture has to stay
        // where it was built.
        seams.showRewardedVideo = [this](std::string_view placement, std::function<void()> onReward) {
            placements.emplace_back(placement);
            reward = std::move(onReward);
            return true;
        };
        seams.setPlayerMoney = [this](std::int64_t fen) { balances.push_back(fen); };
        seams.songChangeType = [this](int type) { changes.push_back(type); };
        side = std::make_unique<SideFeatures>(SideFeatures::Services {server, g.Constants(), g.GetMain(), g.Coins(),
                                                  engine.Store(), engine.Wall(), g.Templates(), engine.Loop(),
                                                  engine.Routines(), engine.Tweens(), g.Windows(), &g.Tips()},
            std::move(seams));
    }
    // Static, so that a test can take these options, add a data directory or a start time and pass
    // them back to the constructor.
    static TestGame::Options Options()
    {
        TestGame::Options options;
        options.runStart = false;
        return options;
    }

    [[nodiscard]] KeyValueStore& Store() { return game.GetEngine().Store(); }
    [[nodiscard]] Main& GetMain() { return game.GetGame().GetMain(); }
    [[nodiscard]] UIManager& Windows() { return game.GetGame().Windows(); }
    // The window must exist and be a T: the cast gives null for either failure, and the returned
    // reference relies on it.
    template <typename T> [[nodiscard]] T& Window(WindowType type)
    {
        auto* window = dynamic_cast<T*>(Windows().FindWindow(type));
        EXPECT_NE(window, nullptr);
        return *window;
    }
    // Runs the opening animation to its end before returning. Tests that measure a timeout from
    // the showing have to count this time in.
    void Show(WindowType type, const UIEventData* data = nullptr)
    {
        Windows().ShowWindow(type, data);
        game.Advance(UIManager::kScaleInSeconds + 0.1);
    }
    // The assertion leaves this function only; the calling test goes on after a failed tap.
    void Tap(std::string_view path)
    {
        Result<void> tapped = game.Tap(path);
        ASSERT_TRUE(tapped.Ok()) << tapped.GetError().message;
    }
    [[nodiscard]] std::string Toast()
    {
        TipsManager& tips = game.GetGame().Tips();
        return tips.Playing() ? tips.RootNode()->FindInDescendants("Tips")->GetWidget<Text>()->GetText() : "";
    }
    [[nodiscard]] std::string TextAt(std::string_view path)
    {
        const Text* text = game.GetEngine().GetScene().Root().Find<Text>(path);
        return text ? text->GetText() : "<none>";
    }
    /// Requests of one type sent since the start.
    [[nodiscard]] std::vector<nlohmann::json> Sent(std::string_view type) const
    {
        std::vector<nlohmann::json> bodies;
        for (const auto& request : server.sent) {
            if (request.type == type)
                bodies.push_back(request.body);
        }
        return bodies;
    }

    TestGame game;
    FakeGameServer server;
    std::vector<std::string> placements;
    std::function<void()> reward;
    std::vector<std::int64_t> balances; // fen
    std::vector<int> changes;
    // Declared last and so destroyed first, while the game and the server it was built on are
    // still alive.
    std::unique_ptr<SideFeatures> side;
};
