/*
 * Follows the song category through the places that can change it: the store, the login reply, a
 * change reply, the home carousel and the category window. The category in force lives in Main, a
 * pending choice in the gameplay constants, and the carousel's front entry has to agree with one
 * of them. A carousel choice stays pending until a level starts, whereas the window changes the
 * category at once. Most tests therefore run a whole game and compare these values after each
 * step; the last one needs just the window and the recorded calls.
 */
#include "engine/scene/scroll_flow.h"
#include "game/config/game_config_manager.h"
#include "game/config/idiom_config.h"
#include "game/net/game_server_records.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/scenes_manager.h"
#include "game/side/song_home_manager.h"
#include "game/side/song_type_window.h"
#include "game/song/local_song_pool_manager.h"
#include "game/song/song_manager.h"
#include "tests/game/side/side_fixture.h"

#include <array>
#include <set>

namespace {

constexpr std::string_view kHomePanel = "Panels/MainScene/HomePanel/";
constexpr std::string_view kSwitched = "切换成功，下一关生效";

// Throws when there is no carousel, so that callers can use the reference without a check of their
// own.
SongHomeManager& Homes(TestGame& game)
{
    SongHomeManager* homes = game.GetGame().Side().Homes();
    if (!homes)
        throw std::runtime_error("no carousel");
    return *homes;
}

// Does for a plain TestGame what the fixture's method of the same name does for a SideGame.
std::string Toast(TestGame& game)
{
    TipsManager& tips = game.GetGame().Tips();
    return tips.Playing() ? tips.RootNode()->FindInDescendants("Tips")->GetWidget<Text>()->GetText() : "";
}

/// Drags the carousel by dx canvas units and lets it settle.
void DragCarousel(TestGame& game, float dx)
{
    const Node& homes = *Homes(game).Root();
    const Vec2 centre = homes.WorldCenter();
    game.Host().Drag(centre, {centre.x + dx, centre.y}, 0.5);
    // Stops as soon as the carousel has settled; the 180 frames are a limit, so a carousel that
    // keeps snapping cannot hang the test.
    for (int frame = 0; frame < 180 && Homes(game).Flow().Snapping(); ++frame)
        game.Host().Frame();
}

TEST(SongCategories, OnlyTheFourCategoriesGetInWhereverAValueComesFrom)
{
    // Covers the four categories 0 to 3 and the nearest value outside at each end, -1 and 4.
    for (int value = -1; value <= 4; ++value) {
        SCOPED_TRACE(testing::Message() << "category " << value);
        const bool valid = value >= 0 && value <= 3;
        TempDir dir;
        TestGame::Options options;
        options.dataDir = dir.Path();
        {
            // The first game writes the value straight into the store and is gone before the
            // second one opens the same directory, which therefore reads it as a saved value.
            TestGame first(options);
            first.GetEngine().Store().SetInt("currentSongType", value);
        }
        TestGame game(options);
        Main& main = game.GetGame().GetMain();
        EXPECT_EQ(main.currentSongType, valid ? value : 0) << "from the store";

        // Each source starts from a different category, so a refused value shows which one was
        // kept. For 4 the result is 0 from the store, then 2 after the login and 1 after the
        // change reply.
        main.currentSongType = 2;
        GCData_Song_Get_User login;
        login.userID = 5;
        login.currentSongType = value;
        main.GCData_Song_Get_UserHandler(login);
        EXPECT_EQ(main.currentSongType, valid ? value : 2) << "from the login reply";
        EXPECT_EQ(game.GetGame().Constants().changeSongType, main.currentSongType);
        EXPECT_EQ(Homes(game).Front()->CurType(), main.currentSongType) << "the carousel follows the login";

        main.currentSongType = 1;
        // Puts the carousel on category 1 as well, so the front entry and Main start out equal
        // before the reply.
        Homes(game).RefreshSongHomes(1);
        GCData_Song_Change_Type change;
        change.result = true;
        change.currentSongType = value;
        Homes(game).GCData_Song_Change_TypeHandler(change);
        EXPECT_EQ(main.currentSongType, valid ? value : 1) << "from a change reply";
        EXPECT_EQ(Homes(game).Front()->CurType(), main.currentSongType);
        // Category 1 is already in force here, so a reply with it changes nothing and the store is
        // not looked at.
        if (valid && value != 1) {
            EXPECT_EQ(game.GetEngine().Store().GetInt("currentSongType"), value) << "a substituted category is kept";
        }
    }
}

TEST(SongCategories, ACarouselChoiceWaitsForTheNextLevelAndThenPlaysInIt)
{
    TestGame game;
    Main& main = game.GetGame().GetMain();
    GameplayConstants& constants = game.GetGame().Constants();
    ASSERT_EQ(main.currentSongType, 0);
    ASSERT_EQ(Homes(game).Front()->CurType(), 0);
    // A drag to the left brings up the following category, 0 to 1; a drag to the right brings up
    // the one before.
    DragCarousel(game, -200);
    EXPECT_EQ(Homes(game).Front()->CurType(), 1) << "the next category came to the middle";
    EXPECT_EQ(Toast(game), kSwitched);
    EXPECT_EQ(constants.changeSongType, 1);
    EXPECT_EQ(main.currentSongType, 0) << "pending until the next level";
    EXPECT_FALSE(game.GetEngine().Store().HasKey("currentSongType"));

    // Refreshing with the category still in force moves the front entry back to 0. The next drag
    // then starts from there, and one step back from 0 has to wrap to 3.
    Homes(game).RefreshSongHomes(main.currentSongType);
    EXPECT_EQ(constants.changeSongType, 0) << "a refresh drops the pending choice";
    EXPECT_EQ(Homes(game).Front()->CurType(), 0);
    DragCarousel(game, 200);
    EXPECT_EQ(Homes(game).Front()->CurType(), 3) << "the category before, wrapping round";
    ASSERT_EQ(constants.changeSongType, 3);

    // Starting a level is what turns the pending 3 into the category in force.
    ASSERT_TRUE(game.Tap(std::string(kHomePanel) + "startFillGame").Ok());
    game.Advance(1);
    EXPECT_EQ(main.currentSongType, 3) << "built-in levels change at once";
    EXPECT_EQ(game.GetEngine().Store().GetInt("currentSongType"), 3) << "and keep the change";
    // The level is built in the background, so its data may be read only after Songs reports it
    // built.
    ASSERT_TRUE(game.AwaitWork([&game] { return game.GetGame().Songs().Built(); }));
    // A second pool over the same assets supplies the expected title independently of the song
    // manager under test.
    LocalSongPoolManager titles(game.GetEngine().GetPaths().AssetsDir(), game.GetEngine().Decoder(), game.GetEngine().Rng());
    titles.Init();
    const SongLevelData& level = game.GetGame().Songs().LevelData();
    ASSERT_FALSE(level.Empty());
    EXPECT_EQ(level.names[static_cast<std::size_t>(level.index)], titles.Title(3, 0)) << "level 1 of the new category";
}

TEST(SongCategories, TheWindowChangesAtOnceAndTheInForceTapChangesNothing)
{
    TestGame game;
    Main& main = game.GetGame().GetMain();
    ASSERT_TRUE(game.Tap(std::string(kHomePanel) + "SelectBtn").Ok());
    game.Advance(UIManager::kScaleInSeconds + 0.1);
    auto& window = *dynamic_cast<SongTypeWindow*>(game.GetGame().Windows().FindWindow(WindowType::SongTypeWindow));
    EXPECT_TRUE(window.Items()[0].Marked());
    // Type 0 is already in force: its picture flips, but there is no toast and no change.
    ASSERT_TRUE(game.Tap("Windows/SongTypeWindow/WindowContent/Type0").Ok());
    EXPECT_FALSE(window.Items()[0].Marked()) << "the tapped item shows the other picture";
    EXPECT_EQ(Toast(game), "");
    EXPECT_EQ(main.currentSongType, 0);

    ASSERT_TRUE(game.Tap("Windows/SongTypeWindow/WindowContent/Type2").Ok());
    EXPECT_EQ(Toast(game), kSwitched);
    EXPECT_EQ(main.currentSongType, 2);
    EXPECT_EQ(game.GetEngine().Store().GetInt("currentSongType"), 2);
    EXPECT_EQ(Homes(game).Front()->CurType(), 2) << "the carousel realigned";
    // Pending and in-force category are equal again, so the next level start has nothing left to
    // switch.
    EXPECT_EQ(game.GetGame().Constants().changeSongType, 2);
    // The window stays up for its close delay and then needs the closing animation, so both have
    // to pass.
    game.Advance(SongTypeWindow::kCloseDelaySeconds + UIManager::kScaleOutSeconds + 0.1);
    EXPECT_FALSE(game.GetGame().Windows().IsShown(WindowType::SongTypeWindow));
}

TEST(SongCategories, NamesGivenAfterTheStartShowOnTheCarouselAndInTheWindow)
{
    TestGame game;
    const std::array<std::string, 4> names {"民谣", "童谣", "名曲", "节庆"};
    // Lets the start settle, so the names arrive at a carousel that already exists and must be
    // updated in place.
    game.Advance(0.5);
    IdiomConfig record;
    record.songTypeNames = {names.begin(), names.end()};
    game.GetGame().Config().LoadHandler(record);
    // No frame in between: the carousel shows them before anything is drawn again.
    const SongHome* front = Homes(game).Front();
    ASSERT_NE(front, nullptr);
    // Four entries must yield four different names. A name shown twice or left unchanged makes the
    // set differ from the expected one.
    std::set<std::string> shown;
    for (int entry = 0; entry < 4; ++entry) {
        const Node* home = Homes(game).Root()->Find("SongHome" + std::to_string(entry));
        ASSERT_NE(home, nullptr);
        shown.insert(home->Find<Text>("SongTypeName")->GetText());
        // The set alone would accept names in the wrong places; the front entry ties a name to its
        // category.
        if (home == &front->GetNode()) {
            EXPECT_EQ(home->Find<Text>("SongTypeName")->GetText(), names[static_cast<std::size_t>(front->CurType())]);
        }
    }
    EXPECT_EQ(shown, std::set<std::string>(names.begin(), names.end()));

    ASSERT_TRUE(game.Tap(std::string(kHomePanel) + "SelectBtn").Ok());
    game.Advance(UIManager::kScaleInSeconds + 0.1);
    const Node& window = game.GetEngine().GetScene().Root();
    for (std::size_t type = 0; type < names.size(); ++type)
        EXPECT_EQ(window.Find<Text>("Windows/SongTypeWindow/WindowContent/Type" + std::to_string(type) + "/Label")->GetText(), names[type]);
}

TEST(SongCategories, TheWindowRefusesAValueThatIsNoCategory)
{
    SideGame side;
    side.Show(WindowType::SongTypeWindow);
    auto& window = side.Window<SongTypeWindow>(WindowType::SongTypeWindow);
    // One past either end of 0 to 3. Neither may reach the recorded calls, and the single entry
    // after the valid 3 shows that they were not just delayed.
    window.ChangeSongType(4);
    window.ChangeSongType(-1);
    EXPECT_TRUE(side.changes.empty());
    window.ChangeSongType(3);
    EXPECT_EQ(side.changes, (std::vector<int> {3}));
}

} // namespace
