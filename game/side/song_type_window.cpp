/*
 * Shows one button per song category and turns a tap into a change of category. OnInit binds the
 * buttons the layout has; a tap goes through ChangeSongType, which repaints the row, shows a
 * toast, hands the new id to the songChangeType service and starts a short routine that closes the
 * window. The category in force is read from services.main and not written here, so OnShow brings
 * the highlight back in line with it.
 */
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
// How an item looks: [0] the category in force, in full colour and a little larger; [1] the
// others, faded only so far that their names stay readable.
constexpr std::array<float, 2> kSpriteAlpha {1.0F, 0.8F};
constexpr std::array<float, 2> kSpriteScale {1.06F, 1.0F};
} // namespace

SongTypeItem::SongTypeItem(Node& node, int type)
    : node(node)
    , songType(type)
{
    ShowName();
}

void SongTypeItem::ShowName()
{
    if (Text* text = node.Find<Text>("Label"))
        text->SetText(std::string(GameplayConstants::GetSongTypeName(static_cast<::SongType>(songType))));
}

void SongTypeItem::Select()
{
    marked = false;
    node.SetAlpha(kSpriteAlpha[1]);
    node.SetScale(kSpriteScale[1]);
}

void SongTypeItem::Rest()
{
    marked = true;
    node.SetAlpha(kSpriteAlpha[0]);
    node.SetScale(kSpriteScale[0]);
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
        // The handler captures the index, not the item: items grows during this loop, and a
        // reallocation would leave a pointer to an element dangling.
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
    // The names may have come with a config since the window was made.
    for (SongTypeItem& item : items)
        item.ShowName();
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
    // A further change within the delay drops the pending close, so the 0.2 s count from the last
    // one.
    routines.StopAll();
    // The window is passed as a parameter because a coroutine keeps its parameters, while captures
    // would die with the temporary lambda at the end of this statement.
    routines.Start([](SongTypeWindow& self) -> Routine {
        co_await Wait(kCloseDelaySeconds);
        self.Close();
    }(*this));
}
