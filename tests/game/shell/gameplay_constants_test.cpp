#include "game/shell/gameplay_constants.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// Hooks that record what the switches asked for.
class RecordingHooks final : public GameplayHooks {
public:
    bool noMuteAD = false;
    bool reachable = false;
    std::vector<std::string> calls;

    [[nodiscard]] bool NoMuteAD() const override { return noMuteAD; }
    [[nodiscard]] bool InternetReachable() const override { return reachable; }
    void SetBackgroundMusicVolume(bool state) override { Record("music.volume", state); }
    void SetBackgroundMusicMute(bool state) override { Record("music.mute", state); }
    void SetSongVolume(bool state) override { Record("song.volume", state); }
    void SetSongPause(bool state) override { Record("song.pause", state); }
    void PlatformAVAudioSession(bool state) override { Record("platform.session", state); }

private:
    void Record(const char* name, bool state) { calls.push_back(std::string(name) + (state ? "(on)" : "(off)")); }
};

using Calls = std::vector<std::string>;

} // namespace

TEST(GameplayConstants, SongTypeNames)
{
    struct Case {
        int value;
        const char* name;
    };
    for (const Case& c : {Case {0, "经典老歌"}, Case {1, "KTV热曲"}, Case {2, "热门歌曲"}, Case {3, "网络歌曲"}, Case {4, ""}, Case {-1, ""}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(GameplayConstants::GetSongTypeName(static_cast<SongType>(c.value)), c.name);
    }
}

TEST(GameplayConstants, EachScopeStartsFromTheDefaults)
{
    {
        GameplayConstants::Scope scope;
        GameplayConstants& constants = GameplayConstants::Get();
        EXPECT_EQ(&constants, &scope.Constants());
        constants.Release = true;
        constants.MaxLives = 9;
        constants.PlayId = 42;
        {
            GameplayConstants::Scope inner;
            EXPECT_EQ(&GameplayConstants::Get(), &inner.Constants());
        }
        EXPECT_EQ(&GameplayConstants::Get(), &scope.Constants()) << "the outer instance is back";
    }
    EXPECT_FALSE(GameplayConstants::Installed());

    GameplayConstants::Scope fresh;
    const GameplayConstants& constants = GameplayConstants::Get();
    EXPECT_FALSE(constants.Release) << "levels are built-in until a config says otherwise";
    EXPECT_EQ(constants.MaxLives, 5);
    EXPECT_EQ(constants.PlayId, -1);
    EXPECT_EQ(constants.TipsKey, "num_boosters_Tips");
}

TEST(GameplayConstants, AudioSessionKeepsSoundWhileNoMuteAD)
{
    struct Case {
        bool state;
        bool noMuteAD;
        Calls expected;
    };
    const Case cases[] = {
        {true, false, {"music.volume(on)", "song.volume(on)", "platform.session(on)"}},
        {true, true, {"music.volume(on)", "song.volume(on)", "platform.session(on)"}},
        {false, false, {"music.volume(off)", "song.volume(off)", "platform.session(off)"}},
        {false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << ", NoMuteAD " << c.noMuteAD);
        GameplayConstants::Scope scope;
        RecordingHooks hooks;
        hooks.noMuteAD = c.noMuteAD;
        scope.Constants().SetHooks(&hooks);
        scope.Constants().AVAudioSession(c.state);
        EXPECT_EQ(hooks.calls, c.expected);
    }
}

TEST(GameplayConstants, SwitchesReachTheirTargets)
{
    GameplayConstants::Scope scope;
    GameplayConstants& constants = scope.Constants();
    // Without hooks (no player, no song level, no bridge) nothing happens and there is no network.
    constants.GlobalSoundState(true);
    constants.GlobalBackgroundMusicState(true);
    constants.GlobalSongState(true);
    constants.AVAudioSession(true);
    EXPECT_FALSE(constants.NetWorkCheck());

    RecordingHooks hooks;
    constants.SetHooks(&hooks);
    constants.GlobalBackgroundMusicState(true);
    constants.GlobalSongState(false);
    constants.GlobalSoundState(false);
    EXPECT_EQ(hooks.calls, (Calls {"music.mute(on)", "song.pause(off)", "music.volume(off)", "song.volume(off)"}));
    EXPECT_FALSE(constants.NetWorkCheck());
    hooks.reachable = true;
    EXPECT_TRUE(constants.NetWorkCheck());
    constants.SetHooks(nullptr);
}
