#include "game/features/pet_window.h"
#include "engine/scene/text.h"
#include "game/shell/main.h"
#include "game/shell/ui_manager.h"
#include "tests/support/game/test_game.h"

#include <gtest/gtest.h>

namespace {

TEST(PetWindow, ThePetGrowsWithTheLevelsPassed)
{
    struct Case {
        int levelsPassed;
        std::string state;
        std::string next;
    };
    const Case cases[] = {
        {0, "小橘·刚出生  已陪你闯过 0 关", "再闯 5 关，它就长成小不点"},
        {4, "小橘·刚出生  已陪你闯过 4 关", "再闯 1 关，它就长成小不点"},
        {5, "小橘·小不点  已陪你闯过 5 关", "再闯 15 关，它就长成少年"},
        {99, "小橘·成年  已陪你闯过 99 关", "再闯 1 关，它就长成歌王"},
        {250, "小橘·歌王  已陪你闯过 250 关", "小橘已长成歌王，谢谢你一路陪伴"},
    };
    float lastScale = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levelsPassed);
        TestGame::Options options;
        options.runStart = false;
        TestGame game(options);
        game.GetGame().GetMain().levelId = c.levelsPassed;
        game.GetGame().Windows().ShowWindow(WindowType::PetWindow);
        game.Advance(UIManager::kScaleInSeconds + 0.1);
        const Node& content = *game.GetEngine().GetScene().Find("Windows/PetWindow/WindowContent");
        EXPECT_EQ(content.Find<Text>("Message")->GetText(), c.state);
        EXPECT_EQ(content.Find<Text>("Hint")->GetText(), c.next);
        const float scale = content.Find("Pet")->Scale().x;
        EXPECT_GE(scale, lastScale) << "the pet never shrinks as levels are passed";
        lastScale = scale;
    }
    EXPECT_GT(lastScale, PetWindow::Stages().front().scale);
}

} // namespace
