#include "game/side/song_type_window.h"

#include "engine/core/log.h"
#include "engine/scene/image.h"
#include "engine/scene/text.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/main.h"
#include "game/shell/song_type.h"
#include "game/shell/tips_manager.h"
#include "game/side/song_home_manager.h"

#include <array>
#include <string>

namespace {
// [0] the category in force, [1] the others.
constexpr std::array<Color, 2> kSprites {Color {0xFF, 0x8A, 0x1F, 0xFF}, Color {0xFF, 0xF3, 0xDC, 0xFF}};
constexpr std::array<Color, 2> kLabelColours {Color {0xFF, 0xFF, 0xFF, 0xFF}, Color {0x9A, 0x73, 0x50, 0xFF}};
} // namespace

SongTypeItem::SongTypeItem(Node& node, int type)
    : node(node)
    , songType(type)
{
    if (Text* text = node.Find<Text>("Label"))
        text->SetText(std::string(GameplayConstants::GetSongTypeName(static_cast<::SongType>(type))));
}

void SongTypeItem::Select()
{
    marked = false;
    if (Image* image = node.GetWidget<Image>())
        image->SetColor(kSprites[1]);
    if (Text* text = node.Find<Text>("Label"))
        text->SetColor(kLabelColours[1]);
}

void SongTypeItem::Rest()
{
    marked = true;
    if (Image* image = node.GetWidget<Image>())
        image->SetColor(kSprites[0]);
    if (Text* text = node.Find<Text>("Label"))
        text->SetColor(kLabelColours[0]);
}

SongTypeWindow::SongTypeWindow(Services services)
    : services(std::move(services))
    , routines(this->services.routines)
{
}

void SongTypeWindow::OnInit()
{
    BindButton(FindNamed("CloseBtn"), [this] { Close(); });
    for (int i = 0; i < kSongTypeCount; ++i) {
        Node* node = FindNamed("Type" + std::to_string(i));
        if (!node)
            continue;
        items.emplace_back(*node, i);
        BindButton(node, [this, i] {
            for (SongTypeItem& item : items) {
                if (item.SongType() == i)
                    item.Select();
            }
            ChangeSongType(i);
        });
    }
}

void SongTypeWindow::OnShow()
{
    if (services.hideBanner)
        services.hideBanner();
    SelectType(services.main.currentSongType);
}

void SongTypeWindow::OnShow(const UIEventData& data)
{
    (void)data;
    OnShow();
}

void SongTypeWindow::OnHide()
{
    if (services.showBanner)
        services.showBanner();
}

void SongTypeWindow::SelectType(int id)
{
    for (SongTypeItem& item : items) {
        if (item.SongType() == id)
            item.Rest();
        else
            item.Select();
    }
}

void SongTypeWindow::ChangeSongType(int id)
{
    if (id == services.main.currentSongType || !CheckedSongType(id, "the category window"))
        return;
    SelectType(id);
    if (services.tips)
        services.tips->ShowTips(SongHome::kSwitchedToast);
    if (services.songChangeType)
        services.songChangeType(id);
    routines.StopAll();
    routines.Start([](SongTypeWindow& self) -> Routine {
        co_await Wait(kCloseDelaySeconds);
        self.Close();
    }(*this));
}
