#pragma once

#include "engine/audio/audio_source.h"
#include "engine/scene/text.h"
#include "game/shell/coins_system.h"
#include "game/shell/lives_system.h"
#include "game/shell/main.h"
#include "game/shell/tips_manager.h"
#include "game/shell/ui_manager.h"
#include "game/song/song_manager.h"
#include "game/song/sound_item.h"
#include "tests/support/game/test_game.h"

#include <gtest/gtest.h>

#include <string>

/// A whole game whose song level is built under a node of the test's own, in front of the
/// panels, with the built assets and manual clocks; no scene flow runs.
class LevelHarness {
public:
    static constexpr std::string_view kLevelPath = "Panels/LevelHost/SongLevel";

    LevelHarness()
        : game(WithoutScenes())
        , songs(game.GetGame().Songs())
    {
        Node& host = game.GetGame().PanelLayer().AddChild("LevelHost");
        host.SetAnchors({0, 0}, {1, 1});
        songs.Attach(host);
        songs.Init();
    }

    static TestGame::Options WithoutScenes()
    {
        TestGame::Options options;
        options.runStart = false;
        return options;
    }

    /// The sound effects have loaded (so the level's sounds play).
    [[nodiscard]] bool Ready() { return songs.Built() && game.WaitForAudioLoads(); }

    [[nodiscard]] Main& GetMain() { return game.GetGame().GetMain(); }
    [[nodiscard]] int Lives() { return game.GetGame().Lives().Lives(); }
    [[nodiscard]] int Coins() { return game.GetGame().Coins().Coins(); }
    [[nodiscard]] bool WindowShown(WindowType type) { return game.GetGame().Windows().IsShown(type); }

    /// Loads the player's level and waits (in real time, frames running) until its song plays:
    /// the arm turns in game time once the decoded song is there.
    void Load(bool isNew)
    {
        songs.LoadLevel(GetMain().reallevelId, isNew);
        ASSERT_TRUE(WaitForSong());
    }
    bool WaitForSong()
    {
        return game.Host().RunUntil([this] { return songs.Audio().IsPlaying(); }, kRealWaitSeconds);
    }

    [[nodiscard]] static std::string AnswerPath(int index)
    {
        return std::string(kLevelPath) + "/Answers/Answer" + std::to_string(index);
    }
    void TapAnswer(int index)
    {
        Result<void> tapped = game.Tap(AnswerPath(index));
        ASSERT_TRUE(tapped.Ok()) << tapped.GetError().message;
    }
    void TapPath(std::string_view path)
    {
        Result<void> tapped = game.Tap(path);
        ASSERT_TRUE(tapped.Ok()) << tapped.GetError().message;
    }
    void TapHint() { TapPath(std::string(kLevelPath) + "/HintBtn"); }
    /// The first answer that is not the right one.
    [[nodiscard]] int WrongAnswer() const { return songs.CurrentAnswer() == 0 ? 1 : 0; }
    [[nodiscard]] std::string TextAt(std::string_view path)
    {
        const Text* text = game.GetEngine().GetScene().Root().Find<Text>(path);
        return text ? text->GetText() : "<no text at " + std::string(path) + ">";
    }
    [[nodiscard]] std::string Toast()
    {
        Node* root = game.GetGame().Tips().RootNode();
        const Text* label = root ? root->FindInDescendants("Tips")->GetWidget<Text>() : nullptr;
        return game.GetGame().Tips().Playing() && label ? label->GetText() : std::string();
    }

    TestGame game;
    SongManager& songs;
};
