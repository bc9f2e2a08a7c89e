/*
 * Drives the settings popup with pointer taps and checks that three things agree after a tap: the
 * value in the store, the look of the switch and what the music and sounds do. PopupRig builds the
 * store, audio, scene and popup, and shows the popup before a test touches it. A tap goes from a
 * node path to a screen point to the pointer input, so what lies in front matters as it does for a
 * player. Nothing moves time on by itself: a test that needs the music running has to run a frame
 * and step the routines.
 */
#include "game/shell/setting_popup.h"

#include "engine/audio/audio_mixer.h"
#include "engine/core/frame_loop.h"
#include "engine/core/routine.h"
#include "engine/scene/button.h"
#include "engine/scene/pointer_input.h"
#include "engine/scene/scene.h"
#include "engine/scene/template_loader.h"
#include "engine/storage/key_value_store.h"
#include "game/shell/background_music.h"
#include "game/shell/sound_manager.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

/// The popup on a scene, tapped through the pointer like a player would, over a store in a
/// file so a test can reopen it.
class PopupRig {
public:
    // A constructor cannot stop the test, so a failed Create is recorded as a failure and popup
    // stays null. That is why the tests assert on rig.popup before they use it.
    explicit PopupRig(const std::filesystem::path& storeFile)
        : store(OpenStore(storeFile))
    {
        auto created = SettingPopup::Create(templates, scene.Root(), *store);
        if (!created)
            ADD_FAILURE() << created.GetError().message;
        else
            popup = std::move(created).Value();
        if (popup)
            popup->SetVisible(true);
    }

    // Taps the world centre of the node found at path under the popup's root. The ASSERT leaves
    // only this function when the node is missing; the calling test goes on with a failure
    // recorded.
    void Tap(std::string_view path)
    {
        Node* node = popup ? popup->Root()->Find(path) : nullptr;
        ASSERT_NE(node, nullptr) << path;
        input.Tap(node->WorldCenter());
    }
    /// Whether the switch at path shows its "on" look (and only that one).
    [[nodiscard]] bool ShowsOn(std::string_view path) const
    {
        // The path must name an existing switch with both state children, because the lookups are
        // used without a check.
        const Node* button = popup->Root()->Find(path);
        const bool on = button->Find(SettingPopup::kOnState)->ActiveInHierarchy();
        const bool off = button->Find(SettingPopup::kOffState)->ActiveInHierarchy();
        EXPECT_NE(on, off) << path << " shows exactly one look";
        return on;
    }

    static std::unique_ptr<KeyValueStore> OpenStore(const std::filesystem::path& file)
    {
        auto opened = KeyValueStore::Open(file);
        // If the file cannot be opened, the rig still gets a working store, but one that carries
        // nothing over to a later rig. The restart test would then fail on its values.
        return opened ? std::move(opened).Value() : KeyValueStore::InMemory();
    }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The store, mixer and routines must exist before music and sounds are built from
    // them, and the popup goes before the scene that holds its nodes.
    std::unique_ptr<KeyValueStore> store;
    FrameLoop loop;
    RoutineScheduler routines {loop.Clock()};
    AudioMixer mixer;
    // One second of a constant level: 44100 samples at 44100 Hz. The effect below has 4410
    // samples, so it lasts 0.1 s.
    BackgroundMusic music {{*store, mixer, routines}, {AudioClip(std::string(kBackgroundTrack), 44100, 1, std::vector<float>(44100, 0.25f))}};
    SoundManager sounds {{*store, mixer, routines}, {AudioClip("ture", 44100, 1, std::vector<float>(4410, 0.25f))}};
    TemplateLoader templates {SourceDir() / "assets"};
    Scene scene {SourceDir() / "assets"};
    PointerInput input {scene};
    std::unique_ptr<SettingPopup> popup;
};

constexpr std::string_view kMusic = SettingPopup::kMusicButton;
constexpr std::string_view kSound = SettingPopup::kSoundButton;

} // namespace

TEST(SettingPopup, TapsFlipTheSwitchesAndTheirLooks)
{
    TempDir temp;
    PopupRig rig(temp / "store.db");
    ASSERT_TRUE(rig.popup);
    // The rig does not hook the routines into the loop, so the clock is advanced by a frame first
    // and the routines are then stepped by hand. The music must be playing here, or the later
    // check that a tap stops it would prove nothing.
    rig.music.Start();
    rig.loop.RunFrame(0.6);
    rig.routines.Step();
    ASSERT_TRUE(rig.music.Source().IsPlaying());
    EXPECT_TRUE(rig.ShowsOn(kMusic)) << "both switches start on";
    EXPECT_TRUE(rig.ShowsOn(kSound));

    rig.Tap(kMusic);
    EXPECT_EQ(rig.store->GetInt(kMusicEnabledKey), 0);
    EXPECT_FALSE(rig.music.Source().IsPlaying()) << "music stops at once";
    EXPECT_FALSE(rig.ShowsOn(kMusic));
    EXPECT_TRUE(rig.ShowsOn(kSound)) << "the other switch is untouched";

    rig.Tap(kSound);
    EXPECT_EQ(rig.store->GetInt(kSoundEnabledKey), 0);
    EXPECT_FALSE(rig.ShowsOn(kSound));
    // With the switch off, a request must not even take a player from the pool.
    rig.sounds.PlaySound("ture");
    EXPECT_EQ(rig.sounds.SoundPool().ActiveCount(), 0U);

    rig.Tap(kMusic);
    rig.Tap(kSound);
    // No frame has run since the tap, so turning the switch on has to resume the music directly.
    EXPECT_TRUE(rig.music.Source().IsPlaying());
    EXPECT_TRUE(rig.ShowsOn(kMusic));
    EXPECT_TRUE(rig.ShowsOn(kSound));
    EXPECT_EQ(rig.store->GetInt(kMusicEnabledKey), 1);
    EXPECT_EQ(rig.store->GetInt(kSoundEnabledKey), 1);
}

TEST(SettingPopup, SwitchesSurviveARestart)
{
    TempDir temp;
    {
        // The inner scope destroys this rig and closes its store before the same file is opened
        // again below.
        PopupRig rig(temp / "store.db");
        ASSERT_TRUE(rig.popup);
        rig.Tap(kMusic);
        rig.Tap(kSound);
    }
    PopupRig reopened(temp / "store.db");
    ASSERT_TRUE(reopened.popup);
    EXPECT_EQ(reopened.store->GetInt(kMusicEnabledKey), 0) << "not seeded back to 1";
    EXPECT_EQ(reopened.store->GetInt(kSoundEnabledKey), 0);
    EXPECT_FALSE(reopened.ShowsOn(kMusic));
    EXPECT_FALSE(reopened.ShowsOn(kSound));
}

TEST(SettingPopup, CloseAndConfirmHideIt)
{
    TempDir temp;
    for (std::string_view button : {SettingPopup::kCloseButton, SettingPopup::kConfirmButton}) {
        SCOPED_TRACE(button);
        PopupRig rig(temp / "store.db");
        ASSERT_TRUE(rig.popup);
        rig.Tap(button);
        EXPECT_FALSE(rig.popup->Visible());
        rig.popup->ToggleVisible();
        EXPECT_TRUE(rig.popup->Visible());
    }
}

TEST(SettingPopup, BackdropKeepsTapsFromTheHomePanel)
{
    TempDir temp;
    PopupRig rig(temp / "store.db");
    ASSERT_TRUE(rig.popup);
    // A panel button under the popup's dimmed corner.
    Node& home = rig.scene.Root().AddChild("HomeButton");
    // The first sibling lies behind the popup, which therefore gets the first chance at a tap on
    // the shared spot.
    home.SetSiblingIndex(0);
    home.SetLayout(RectLayout {{0, 0}, {0, 0}, {0, 0}, {40, 40}, {200, 200}});
    int homeTaps = 0;
    auto tapped = home.AddWidget<Button>().OnClick([&] { ++homeTaps; });
    rig.input.Tap(home.WorldCenter());
    EXPECT_EQ(homeTaps, 0);
    EXPECT_TRUE(rig.popup->Visible());

    rig.popup->SetVisible(false);
    // The same point is tapped with the popup hidden. The count going from 0 to 1 shows that the
    // button was reachable all along and that the popup had held back the first tap.
    rig.input.Tap(home.WorldCenter());
    EXPECT_EQ(homeTaps, 1);
}
