#pragma once

#include "engine/core/routine.h"
#include "engine/core/subscription.h"
#include "game/net/game_server_records.h"
#include "game/shell/window_base.h"

#include <string_view>
#include <vector>

class GameServerClient;
class Text;
struct GameplayConstants;

/// The hall of fame: the first players of the overall rank list, as the game server ranks
/// them, with the furthest level each has passed. Every showing asks the server for the list;
/// until it answers the window says it is asking, an empty list says nobody is ranked yet, and
/// no answer in time says the list cannot be reached. It never shows names of its own.
class FameWindow final : public WindowBase {
public:
    struct Services {
        GameServerClient& server;
        const GameplayConstants& constants;
        RoutineScheduler& routines;
    };

    static constexpr int kRows = 4;
    static constexpr double kAnswerSeconds = 10;
    static constexpr std::string_view kAsking = "正在获取排行榜…";
    static constexpr std::string_view kUnreachable = "暂时连不上排行榜，请稍后再试";
    static constexpr std::string_view kNobody = "排行榜上还没有人，快去闯关吧";

    explicit FameWindow(Services services);
    ~FameWindow() override;

    void OnInit() override;
    void OnShow() override;
    void OnShow(const UIEventData& data) override;

    /// Fills the rows from an overall list; a reply for the weekly list is not this window's.
    void GCData_RankHandler(const GCData_Rank& reply);

private:
    struct Row {
        Node& node;
        Text* name;
        Text* score;
    };
    void ShowStatus(std::string_view text);

    Services services;
    std::vector<Row> rows;
    Text* status = nullptr;
    bool asking = false;
    Subscription replies;
    RoutineOwner routines;
};
