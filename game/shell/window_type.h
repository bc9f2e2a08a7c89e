#pragma once

#include <array>
#include <string>
#include <string_view>

/// Every pop-up window of the game; its template is "Prefabs/UI/Window/" + the member's name.
enum class WindowType {
    WheelWindow = 0,
    GameEndWindow = 1,
    GameWinWindow = 2,
    BuyLivesWindow = 3,
    BuyPropsWindow = 4,
    UpgradeWindow = 5,
    FameWindow = 6,
    ExplainWindow = 7,
    CongratulationsWindow = 8,
    AdBubbleWindow = 9,
    TipsWindow = 10,
    RankWindow = 11,
    PetWindow = 12,
    SongTypeWindow = 13,
    LoadWindow = 14,
};

inline constexpr std::array<std::string_view, 15> kWindowTypeNames {"WheelWindow", "GameEndWindow", "GameWinWindow",
    "BuyLivesWindow", "BuyPropsWindow", "UpgradeWindow", "FameWindow", "ExplainWindow", "CongratulationsWindow",
    "AdBubbleWindow", "TipsWindow", "RankWindow", "PetWindow", "SongTypeWindow", "LoadWindow"};

[[nodiscard]] constexpr std::string_view WindowTypeName(WindowType type)
{
    const auto index = static_cast<std::size_t>(type);
    return index < kWindowTypeNames.size() ? kWindowTypeNames[index] : std::string_view {};
}

/// Windows that appear and disappear at once instead of popping in and out.
[[nodiscard]] constexpr bool ShowsWithoutAnimation(WindowType type)
{
    return type == WindowType::GameEndWindow || type == WindowType::GameWinWindow || type == WindowType::LoadWindow;
}

/// Which content panel the tips window shows.
enum class TipsType { ExamWin = 0, ExamFail = 1, ExitExam = 2, OnlineReward = 3, lives = 4, RewardPreview = 5, NetError = 6 };

/// Marker base of every record handed to a window when it is shown.
struct UIEventData {
    virtual ~UIEventData() = default;
};

/// The tips window's record: which panel, and two texts.
struct TipsWindowData : UIEventData {
    TipsWindowData() = default;
    TipsWindowData(TipsType type, std::string_view content, std::string_view expl)
        : type(type)
        , content(content)
        , expl(expl)
    {
    }
    TipsType type = TipsType::ExamWin;
    std::string content;
    std::string expl;
};
