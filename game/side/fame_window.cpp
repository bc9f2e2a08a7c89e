/*
 * Asks the server for the overall rank list on each showing and fills a fixed set of rows from the
 * reply. The asking flag links the request, the reply handler and a timeout routine: whichever of
 * the last two comes first clears it. Status text and rows replace each other, so only one of them
 * is visible.
 */
#include "game/side/fame_window.h"

#include "engine/core/log.h"
#include "engine/scene/text.h"
#include "game/net/game_server_client.h"
#include "game/shell/gameplay_constants.h"
#include "game/side/rank_window.h"

#include <cmath>
#include <fmt/format.h>

namespace {
constexpr int kOverall = 1;
} // namespace

FameWindow::FameWindow(Services services)
    : services(services)
    , routines(services.routines)
{
}

FameWindow::~FameWindow() = default;

void FameWindow::OnInit()
{
    replies = services.server.AddHandler(GCData_Rank::kTypeName, [this](const nlohmann::json& body) {
        Result<GCData_Rank> reply = GCData_Rank::FromJson(body);
        if (!reply) {
            // The flag stays set after an unreadable reply, so the timeout still ends the wait
            // with a message.
            Log::Error("fame: {}", reply.GetError().message);
            return;
        }
        GCData_RankHandler(reply.Value());
    });
    for (int i = 0; i < kRows; ++i) {
        Node* row = FindNamed("Row" + std::to_string(i));
        // Rows are numbered without gaps; the first missing one ends the search.
        if (!row)
            break;
        rows.push_back(Row {*row, row->Find<Text>("Name"), row->Find<Text>("Score")});
    }
    if (Node* node = FindNamed("Status"))
        status = node->GetWidget<Text>();
}

void FameWindow::OnShow()
{
    ShowStatus(kAsking);
    CGData_Rank request;
    request.userID = services.constants.PlayId < 1 ? RankWindow::kLoggedOutPlayId : services.constants.PlayId;
    request.rankType = kOverall;
    asking = true;
    services.server.SendMessage(std::make_unique<CGData_Rank>(request));
    routines.StopAll();
    // The window comes in as a parameter because captures would die with this temporary lambda
    // while the coroutine still waits.
    routines.Start([](FameWindow& self) -> Routine {
        co_await Wait(kAnswerSeconds);
        if (self.asking) {
            Log::Warning("fame: no rank list in {} s", kAnswerSeconds);
            self.asking = false;
            self.ShowStatus(kUnreachable);
        }
    }(*this));
}

void FameWindow::OnShow(const UIEventData& data)
{
    (void)data;
    OnShow();
}

void FameWindow::ShowStatus(std::string_view text)
{
    if (!TreeAlive())
        return;
    for (Row& row : rows)
        row.node.SetActive(false);
    if (status) {
        status->Owner().SetActive(true);
        status->SetText(std::string(text));
    }
}

void FameWindow::GCData_RankHandler(const GCData_Rank& reply)
{
    // An empty list carries no rank type, so it counts as an answer to this window. A list
    // arriving after the timeout is still shown.
    if (!reply.rankList.empty() && reply.rankList.front().rankType != kOverall)
        return;
    asking = false;
    routines.StopAll();
    if (reply.rankList.empty()) {
        ShowStatus(kNobody);
        return;
    }
    if (!TreeAlive())
        return;
    if (status)
        status->Owner().SetActive(false);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Row& row = rows[i];
        // With 2 entries and 4 rows, rows 0 and 1 are filled and rows 2 and 3 hidden; entries
        // beyond the last row are ignored.
        const bool listed = i < reply.rankList.size();
        row.node.SetActive(listed);
        if (!listed)
            continue;
        const RankEntity& entity = reply.rankList[i];
        if (row.name) {
            row.name->SetRichText(false); // a nickname is never read as markup
            row.name->SetText(entity.nickname);
        }
        if (row.score)
            row.score->SetText(fmt::format("第 {} 关", static_cast<long long>(std::llround(entity.param))));
    }
}
