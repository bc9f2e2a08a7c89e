#pragma once

#include "engine/core/frame_loop.h"
#include "engine/core/subscription.h"
#include "game/net/game_server_records.h"
#include "game/shell/window_base.h"

#include <deque>
#include <optional>
#include <string_view>
#include <vector>

class GameServerClient;
class KeyValueStore;
class Main;
class ScrollList;
class TemplateLoader;
class WallClock;
struct GameplayConstants;

/// One row of the rank list: medal for the first three, rank number, head picture, nickname
/// (always plain text: a nickname is never read as markup) and the ranking value.
class RankItem {
public:
    /// Head pictures a row can show; an icon outside them shows picture 0.
    static constexpr int kHeadPictures = 10;

    explicit RankItem(Node& row);
    void GetInfo(int index, const RankEntity& entity);
    /// The player's own row: the place (0 for not ranked), "我" and the value.
    void ShowSelf(int selfRank, double value);

    /// The picture an icon text names: its decimal number when that is one of the pictures,
    /// else 0.
    [[nodiscard]] static int HeadPicture(std::string_view icon);

private:
    void SetHead(int picture);

    Node& row;
};

/// The leaderboard in two tabs, overall (1) and weekly (2). Each tab's list is asked of the
/// game server and kept for five minutes: switching tabs or opening the window again within
/// that time shows the kept list without a request. A reply is filed under the tab it was
/// asked for, whichever tab is shown when it comes. Rows are recycled by a scrolling list;
/// the player's own place sits under it.
class RankWindow final : public WindowBase {
public:
    struct Services {
        GameServerClient& server;
        GameplayConstants& constants;
        Main& main;
        KeyValueStore& store;
        const WallClock& clock;
        TemplateLoader& templates;
        FrameLoop& loop;
    };

    static constexpr std::int64_t kLoggedOutPlayId = 32091180;
    static constexpr float kRowHeight = 150;
    static constexpr std::string_view kRowTemplate = "Prefabs/UI/Parts/RankItem";
    static constexpr std::string_view kRankTimeKey = "Rank_first_time";
    static constexpr std::string_view kWeekRankTimeKey = "WeekRank_first_time";

    explicit RankWindow(Services services);
    ~RankWindow() override;

    void OnInit() override;
    void OnShow() override;
    void OnShow(const UIEventData& data) override;

    void RankHandler();
    void WeekRankHandler();
    void WindowClose();
    void OpenRank(int type);
    /// Whether the kept list of the tab shown is stale.
    [[nodiscard]] bool TimeInterval() const;
    void RankData();
    void GCData_RankHandler(const GCData_Rank& reply);
    void InitItem(int index, Node& row);

    [[nodiscard]] int RankType() const { return rankType; }
    [[nodiscard]] std::int64_t PlayID() const { return playID; }
    [[nodiscard]] const std::optional<std::vector<RankEntity>>& List(int type) const
    {
        return type == 1 ? rankList : weekRankList;
    }
    [[nodiscard]] ScrollList* ListView() const { return shopSv; }

private:
    [[nodiscard]] std::string_view TimeKey(int type) const { return type == 1 ? kRankTimeKey : kWeekRankTimeKey; }
    void ColourTabs();
    void ShowSelf();

    Services services;
    Node* rankTab = nullptr;
    Node* weekRankTab = nullptr;
    Node* listNode = nullptr;
    Node* selfRow = nullptr;
    ScrollList* shopSv = nullptr;
    std::int64_t playID = kLoggedOutPlayId;
    std::optional<std::vector<RankEntity>> rankList;
    std::optional<std::vector<RankEntity>> weekRankList;
    /// The player's own place and value in a list, as the server counts them for that list, so
    /// the own row agrees with the rows.
    struct SelfPlace {
        int rank = 0; // 0: not listed
        double param = 0;
    };
    std::optional<SelfPlace> self[2];
    int rankType = 1;
    std::deque<int> requested; // tabs asked for, oldest first, awaiting their replies
    Subscription replies;
    StepHandle scrollStep;
};
