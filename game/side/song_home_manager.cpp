#include "game/side/song_home_manager.h"

#include "engine/core/log.h"
#include "engine/scene/image.h"
#include "engine/scene/scroll_flow.h"
#include "engine/scene/text.h"
#include "engine/storage/key_value_store.h"
#include "engine/tween/tween_manager.h"
#include "game/net/game_server_client.h"
#include "game/net/game_server_records.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/main.h"
#include "game/shell/song_type.h"
#include "game/shell/tips_manager.h"

#include <array>
#include <cmath>
#include <numbers>

namespace {
// The picture of each category, by SongType.
constexpr std::array<Color, kSongTypeCount> kSongTypes {Color {0xFF, 0x7A, 0x59, 0xFF}, Color {0x4F, 0xC3, 0xF7, 0xFF},
    Color {0xBA, 0x68, 0xC8, 0xFF}, Color {0x66, 0xD1, 0x7A, 0xFF}};

ScrollFlowShape CarouselShape()
{
    // A ring seen from the front: the middle place (0.5) is in front and largest, its two
    // neighbours stand to the sides, and the fourth entry waits small and dim behind the
    // middle, unseen, where both ends of the curve meet, so an entry wrapping round does not
    // jump: it fades in as it comes round.
    ScrollFlowShape shape;
    shape.width = 1000;
    shape.maxScale = 1.1F;
    shape.startValue = 0.1F;
    shape.addValue = 0.2F;
    shape.position = {{{0.1F, 0}, {0.3F, -0.33F}, {0.5F, 0}, {0.7F, 0.33F}, {0.9F, 0}}};
    shape.scale = {{{0.1F, 0.45F}, {0.3F, 0.72F}, {0.5F, 1}, {0.7F, 0.72F}, {0.9F, 0.45F}}};
    shape.alpha = {{{0.1F, 0}, {0.3F, 0.9F}, {0.5F, 1}, {0.7F, 0.9F}, {0.9F, 0}}};
    return shape;
}
} // namespace

SongHome::SongHome(Node& node, GameplayConstants& constants, TipsManager* tips)
    : node(node)
    , constants(constants)
    , tips(tips)
{
}

void SongHome::Init(int type, Color picture)
{
    curType = type;
    if (Image* image = node.Find<Image>("Picture"))
        image->SetColor(picture);
    ShowName();
}

void SongHome::ShowName()
{
    if (Text* name = node.Find<Text>("SongTypeName"))
        name->SetText(std::string(GameplayConstants::GetSongTypeName(static_cast<SongType>(curType))));
}

void SongHome::StartRotate(bool init)
{
    if (init) {
        constants.changeSongType = curType;
        if (tips)
            tips->ShowTips(kSwitchedToast);
    }
    SetState(true);
}

void SongHome::SetState(bool on)
{
    isStart = on;
    for (const char* part : {"Pulse", "Back"}) {
        if (Node* image = node.Find(part))
            image->SetActive(on);
    }
}

void SongHome::Step(double seconds, double time)
{
    if (!isStart)
        return;
    // Six degrees a second, a tenth of a degree a frame: a slow record.
    rotate = std::fmod(rotate + 6.0F * static_cast<float>(seconds), 360.0F);
    if (Node* picture = node.Find("Picture"))
        picture->SetRotation(rotate);
    if (Node* back = node.Find("Back"))
        back->SetRotation(-rotate);
    // The halo grows to 1.1 in a second and shrinks back in the next, smoothly.
    if (Node* pulse = node.Find("Pulse"))
        pulse->SetScale(1.0F + 0.05F * static_cast<float>(1 - std::cos(std::numbers::pi * time)));
}

void SongHome::RestPose()
{
    rotate = 0;
    if (Node* picture = node.Find("Picture"))
        picture->SetRotation(0);
    if (Node* back = node.Find("Back"))
        back->SetRotation(0);
    if (Node* pulse = node.Find("Pulse"))
        pulse->SetScale(1.0F);
}

std::unique_ptr<SongHomeManager> SongHomeManager::Create(Node& homes, Services services)
{
    int entries = 0;
    for (const auto& child : homes.Children())
        entries += child->Name().starts_with("SongHome") ? 1 : 0;
    if (entries != kSongTypeCount) {
        Log::Error("song categories: the carousel {} has {} entries, not {}", homes.Path(), entries, kSongTypeCount);
        return nullptr;
    }
    auto& flow = homes.AddWidget<ScrollFlow>(CarouselShape());
    return std::unique_ptr<SongHomeManager>(new SongHomeManager(homes, flow, services));
}

SongHomeManager::SongHomeManager(Node& node, ScrollFlow& flow, Services services)
    : services(services)
    , root(node.Ref())
    , flow(flow)
{
    for (const auto& child : node.Children()) {
        if (child->Name().starts_with("SongHome"))
            homes.push_back(std::make_unique<SongHome>(*child, services.constants, services.tips));
    }
    replies = services.server.AddHandler(GCData_Song_Change_Type::kTypeName, [this](const nlohmann::json& body) {
        Result<GCData_Song_Change_Type> reply = GCData_Song_Change_Type::FromJson(body);
        if (reply)
            GCData_Song_Change_TypeHandler(reply.Value());
    });
    flow.SetSettled([this](Node& front, bool dragged) {
        if (SongHome* home = HomeOf(front))
            home->StartRotate(dragged);
    });
    // Names only under the three entries in view: the fourth comes round from behind the
    // middle one, where its name would run into the others'.
    flow.SetPlaced([](Node& item, float v) {
        if (Node* name = item.Find("SongTypeName")) {
            const bool shown = v > 0.27F && v < 0.73F;
            if (name->ActiveSelf() != shown)
                name->SetActive(shown);
        }
    });
    flow.SetIdle([this](Node& item) {
        if (SongHome* home = HomeOf(item))
            home->SetState(false);
    });
    step = services.loop.AddStep(FrameOrder::kGame, [this] { Step(); });
    flow.Refresh();
    RefreshSongHomes(services.main.currentSongType);
}

SongHomeManager::~SongHomeManager() = default;

void SongHomeManager::SetFocused(bool value)
{
    focused = value;
    if (focused)
        return;
    for (const auto& home : homes)
        home->RestPose();
    sincePose = 0;
    poseTime = 0;
}

void SongHomeManager::Step()
{
    Node* node = root.Get();
    if (!node || !node->ActiveInHierarchy())
        return;
    flow.Update(services.loop.Clock().RealDeltaTime());
    if (!focused)
        return;
    // The turning shows a new pose a few times a second, not every frame: each pose costs the
    // window a whole redraw. Game time paces it, so frames that take none change nothing.
    const double elapsed = services.loop.Clock().DeltaTime();
    sincePose += elapsed;
    poseTime += elapsed;
    if (sincePose + 1e-9 < kPoseSeconds)
        return;
    for (const auto& home : homes)
        home->Step(sincePose, poseTime);
    sincePose = 0;
}

void SongHomeManager::ShowNames()
{
    for (const auto& home : homes)
        home->ShowName();
}

SongHome* SongHomeManager::HomeOf(const Node& node) const
{
    for (const auto& home : homes) {
        if (&home->GetNode() == &node)
            return home.get();
    }
    return nullptr;
}

SongHome* SongHomeManager::Front() const
{
    if (root.Expired())
        return nullptr;
    const std::vector<Node*> items = flow.GetCurItems();
    return items.empty() ? nullptr : HomeOf(*items.front());
}

void SongHomeManager::GCData_Song_Get_TypeHandler() { RefreshSongHomes(services.main.currentSongType); }

void SongHomeManager::RefreshSongHomes(int type)
{
    if (!CheckedSongType(type, "the carousel's refresh"))
        return;
    services.constants.changeSongType = type;
    if (root.Expired())
        return;
    // Back to the places of a fresh carousel; the entry in the middle shows `type`, those to
    // its right the following categories and, wrapping round, those to its left the ones before.
    flow.Refresh();
    Log::Info("############{}", flow.GetCurItems().size());
    const std::vector<NodeRef>& items = flow.Items();
    const int count = static_cast<int>(items.size());
    int front = 0;
    for (int i = 0; i < count; ++i) {
        if (items[static_cast<std::size_t>(i)].Get() == flow.Current())
            front = i;
    }
    for (int j = 0; j < count; ++j) {
        Node* node = items[static_cast<std::size_t>((front + j) % count)].Get();
        SongHome* home = node ? HomeOf(*node) : nullptr;
        if (!home)
            continue;
        const int t = (type + j) % kSongTypeCount;
        node->SetActive(true);
        home->Init(t, kSongTypes[static_cast<std::size_t>(t)]);
    }
    if (SongHome* front = Front())
        front->StartRotate(false);
}

void SongHomeManager::GCData_Song_Change_TypeHandler(const GCData_Song_Change_Type& reply)
{
    if (!reply.result || reply.currentSongType == services.constants.changeSongType)
        return;
    const auto type = CheckedSongType(reply.currentSongType, "a category change reply");
    if (!type)
        return;
    services.store.SetInt("currentSongType", *type);
    services.main.currentSongType = *type;
    RefreshSongHomes(*type);
}
