/*
 * Shows a leaderboard in two tabs: asks the game server for a tab's ranking, keeps the answer in
 * memory and draws it as a scrolling list beside the player's own place. Opening the window or
 * switching tabs goes through OpenRank, which redraws at once and sends a request when the kept
 * list is missing or stale. The reply handler files the rows under their tab, stamps the time in
 * the store and redraws if that tab is shown. Drawing and the freshness check both read rankType,
 * so it has to be set before either runs.
 */
#include "game/side/rank_window.h"

#include "engine/core/log.h"
#include "engine/scene/image.h"
#include "engine/scene/scroll_list.h"
#include "engine/scene/template_loader.h"
#include "engine/scene/text.h"
#include "engine/storage/key_value_store.h"
#include "game/net/game_server_client.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/main.h"
#include "game/side/stored_moment.h"

#include <array>
#include <charconv>

namespace {
// The medals of the first three rows and the tab pictures: [0] the tab shown, [1] the other.
constexpr std::array<Color, 3> kRankSprites {Color {0xFF, 0xC9, 0x3C, 0xFF}, Color {0xC9, 0xD3, 0xDE, 0xFF},
    Color {0xE0, 0x9A, 0x5C, 0xFF}};
constexpr std::array<Color, 2> kRankSwitch {Color {0xFF, 0x8A, 0x1F, 0xFF}, Color {0xE9, 0xD6, 0xBC, 0xFF}};
// Head pictures: a face colour each.
constexpr std::array<Color, RankItem::kHeadPictures> kHeads {Color {0x8F, 0xD3, 0xFF, 0xFF},
    Color {0xFF, 0x9E, 0xB5, 0xFF}, Color {0xA8, 0xE6, 0x8F, 0xFF}, Color {0xFF, 0xC4, 0x6B, 0xFF},
    Color {0xC3, 0xA6, 0xFF, 0xFF}, Color {0x7E, 0xE0, 0xD1, 0xFF}, Color {0xFF, 0xB0, 0x82, 0xFF},
    Color {0x9D, 0xB8, 0xFF, 0xFF}, Color {0xF4, 0xE0, 0x6D, 0xFF}, Color {0xE5, 0x98, 0xE8, 0xFF}};
constexpr std::string_view kSelfName = "我";

// A widget the row does not have is skipped. Text a player can choose, such as the nickname, is
// passed with `rich` false.
void SetText(Node& row, std::string_view path, std::string text, bool rich = true)
{
    if (Text* widget = row.Find<Text>(path)) {
        widget->SetRichText(rich);
        widget->SetText(std::move(text));
    }
}

/// A ranking value in its shortest form: 35 for 35.0, 2.5 for 2.5.
std::string ShortNumber(double value) { return fmt::format("{}", value); }
} // namespace

RankItem::RankItem(Node& row)
    : row(row)
{
}

int RankItem::HeadPicture(std::string_view icon)
{
    int picture = 0;
    // from_chars stops at the first character that does not fit a number, so the end is checked
    // too: "7" gives 7, while "7a", "12" and "-1" give 0.
    const auto [end, error] = std::from_chars(icon.data(), icon.data() + icon.size(), picture);
    if (error != std::errc {} || end != icon.data() + icon.size() || picture < 0 || picture >= kHeadPictures) {
        if (!icon.empty())
            Log::Warning("rank list: head picture \"{}\" is not one of 0..{}; picture 0 is shown", icon, kHeadPictures - 1);
        return 0;
    }
    return picture;
}

// `picture` indexes kHeads without a check, so it must be 0 to 9; HeadPicture returns nothing
// outside that range.
void RankItem::SetHead(int picture)
{
    if (Image* head = row.Find<Image>("Head"))
        head->SetColor(kHeads[static_cast<std::size_t>(picture)]);
}

void RankItem::GetInfo(int index, const RankEntity& entity)
{
    // Indexes 0 to 2 get a medal numbered 1 to 3. From 3 up, and for the -1 of an unranked player,
    // the plain rank number shows instead.
    const bool medal = index >= 0 && index < static_cast<int>(kRankSprites.size());
    if (Node* image = row.Find("Medal")) {
        // Switched on or off at each fill, as the plain number is below, because a recycled row
        // may still have the look of its previous entry.
        image->SetActive(medal);
        if (medal) {
            if (Image* picture = image->GetWidget<Image>())
                picture->SetColor(kRankSprites[static_cast<std::size_t>(index)]);
            SetText(*image, "MedalRank", std::to_string(index + 1));
        }
    }
    if (Node* rank = row.Find("Rank"))
        rank->SetActive(!medal);
    SetText(row, "Rank", std::to_string(index + 1));
    SetText(row, "Score", ShortNumber(entity.param));
    SetText(row, "Name", entity.nickname, false);
    SetHead(HeadPicture(entity.icon));
}

void RankItem::ShowSelf(int selfRank, double value)
{
    RankEntity self {std::string(kSelfName), "0", value, 0};
    // Place 1 becomes index 0 and gets the first medal. Place 0 becomes -1, for which GetInfo
    // writes "0"; the "-" replaces it and so has to be written afterwards.
    GetInfo(selfRank > 0 ? selfRank - 1 : -1, self);
    if (selfRank <= 0)
        SetText(row, "Rank", "-");
}

RankWindow::RankWindow(Services services)
    : services(services)
{
}

RankWindow::~RankWindow() = default;

void RankWindow::OnInit()
{
    rankTab = FindNamed("Rank");
    weekRankTab = FindNamed("WeekRank");
    BindButton(rankTab, [this] { RankHandler(); });
    BindButton(weekRankTab, [this] { WeekRankHandler(); });
    BindButton(FindNamed("CloseBtn"), [this] { WindowClose(); });
    listNode = FindNamed("List");
    if (listNode)
        shopSv = &listNode->AddWidget<ScrollList>();
    selfRow = FindNamed("Self");
    replies = services.server.AddHandler(GCData_Rank::kTypeName, [this](const nlohmann::json& body) {
        Result<GCData_Rank> reply = GCData_Rank::FromJson(body);
        if (!reply) {
            Log::Error("rank list: {}", reply.GetError().message);
            return;
        }
        GCData_RankHandler(reply.Value());
    });
    // Scrolling runs on real time and stands still while the window is hidden or its tree is gone.
    scrollStep = services.loop.AddStep(FrameOrder::kGame, [this] {
        if (shopSv && TreeAlive() && Root().ActiveInHierarchy())
            shopSv->Update(services.loop.Clock().RealDeltaTime());
    });
}

void RankWindow::OnShow()
{
    // Read at each show, so a login since the last one counts. An id below 1 is replaced by the
    // logged-out one.
    playID = services.constants.PlayId < 1 ? kLoggedOutPlayId : services.constants.PlayId;
    OpenRank(1);
}

void RankWindow::OnShow(const UIEventData& data)
{
    (void)data;
    OnShow();
}

void RankWindow::RankHandler()
{
    // Tapping the tab already shown does nothing, so it cannot send another request.
    if (rankType != 1)
        OpenRank(1);
}

void RankWindow::WeekRankHandler()
{
    if (rankType != 2)
        OpenRank(2);
}

void RankWindow::WindowClose() { Close(); }

void RankWindow::OpenRank(int type)
{
    // Any type but 1 becomes 2, which keeps self[rankType - 1] inside its two places.
    rankType = type == 1 ? 1 : 2;
    const auto& kept = List(rankType);
    // The time is in the store but the list only in this object, so a newly made window can find a
    // recent time and no list; hence both tests.
    if (kept && !TimeInterval()) {
        RankData();
        return;
    }
    // A stale list stays drawn until the new one comes; a tab with none shows none.
    RankData();
    CGData_Rank request;
    request.userID = playID;
    request.rankType = rankType;
    requested.push_back(rankType);
    services.server.SendMessage(std::make_unique<CGData_Rank>(request));
}

bool RankWindow::TimeInterval() const
{
    const auto stored = StoredMoment::Read(services.store, TimeKey(rankType), services.clock);
    return !StoredMoment::Fresh(stored, services.clock.LocalNow(), std::chrono::minutes(services.constants.OpenRankInterval));
}

void RankWindow::GCData_RankHandler(const GCData_Rank& reply)
{
    // Rows say which list they belong to; an empty reply goes to the oldest tab asked for.
    int type = 0;
    if (!reply.rankList.empty() && (reply.rankList.front().rankType == 1 || reply.rankList.front().rankType == 2))
        type = reply.rankList.front().rankType;
    // With 1 and 2 awaited, weekly rows take out the 2 and leave the 1, while an empty reply
    // counts as the answer for 1.
    if (const auto found = std::find(requested.begin(), requested.end(), type); type != 0 && found != requested.end())
        requested.erase(found);
    else if (type == 0 && !requested.empty()) {
        type = requested.front();
        requested.pop_front();
    }
    if (type == 0)
        type = rankType;
    // Freshness counts from the reply, not from the request. An empty list is kept as well, so it
    // too spares requests until it is stale.
    StoredMoment::WriteNow(services.store, TimeKey(type), services.clock);
    (type == 1 ? rankList : weekRankList) = reply.rankList;
    self[type - 1] = SelfPlace {reply.selfRank, reply.selfParam};
    // The list is filed even when it cannot be drawn now; a later OpenRank finds it.
    if (type == rankType && TreeAlive())
        RankData();
}

void RankWindow::ColourTabs()
{
    const auto colour = [](Node* tab, bool shown) {
        if (Image* image = tab ? tab->GetWidget<Image>() : nullptr)
            image->SetColor(kRankSwitch[shown ? 0 : 1]);
    };
    colour(rankTab, rankType == 1);
    colour(weekRankTab, rankType == 2);
}

void RankWindow::ShowSelf()
{
    if (!selfRow)
        return;
    const auto& place = self[rankType - 1];
    // Until a reply for this tab has come there is no place to show, so the row is hidden.
    selfRow->SetActive(place.has_value());
    if (place)
        RankItem(*selfRow).ShowSelf(place->rank, place->param);
}

void RankWindow::RankData()
{
    ColourTabs();
    ShowSelf();
    if (!listNode || !shopSv)
        return;
    const auto& list = List(rankType);
    if (!list || list->empty()) {
        // Hidden and emptied, or the rows of the tab shown before would stay in view.
        listNode->SetActive(false);
        shopSv->Clear();
        return;
    }
    listNode->SetActive(true);
    const auto makeRow = [this]() -> std::unique_ptr<Node> {
        Result<std::unique_ptr<Node>> row = services.templates.Instantiate(kRowTemplate);
        if (!row)
            return nullptr;
        return std::move(row.Value());
    };
    (void)shopSv->Open(makeRow, static_cast<int>(list->size()), kRowHeight,
        [this](int index, Node& row) { InitItem(index, row); });
}

void RankWindow::InitItem(int index, Node& row)
{
    const auto& list = List(rankType);
    // Rows are looked up when they are filled, not when the list was opened, so the index is
    // checked against the list as it is now.
    if (!list || index < 0 || index >= static_cast<int>(list->size()))
        return;
    RankItem(row).GetInfo(index, (*list)[static_cast<std::size_t>(index)]);
}
