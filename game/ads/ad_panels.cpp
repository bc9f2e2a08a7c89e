/*
 * Draws the full-screen, banner and native ads that the mediation SDK says are showing. Update
 * compares each one's identity with that of the panel already drawn and rebuilds the panel only
 * when they differ, so it can be called over and over. Taps change nothing here directly: they go
 * to the SDK, and the next Update draws whatever state it then reports. The layer owns the nodes,
 * while this class keeps references, identities and tap subscriptions.
 */
#include "game/ads/ad_panels.h"

#include "engine/core/log.h"
#include "engine/platform/mediation_sdk.h"
#include "engine/scene/button.h"
#include "engine/scene/image.h"
#include "engine/scene/template_loader.h"
#include "engine/scene/text.h"

#include <array>
#include <cmath>

namespace {

// The two ends of the art's gradient; the full-screen panel also uses the second one for the
// icon's letter.
struct Palette {
    Color from;
    Color to;
};
// One look per made-up product: the colours of its art. Deep enough that the white letter on
// the art, and the art's colour as a letter on white, stay readable (3:1 for their large size).
constexpr std::array kPalettes {Palette {{220, 90, 40, 255}, {224, 64, 106, 255}},
    Palette {{63, 106, 240, 255}, {21, 145, 168, 255}}, Palette {{60, 154, 46, 255}, {192, 112, 0, 255}},
    Palette {{144, 88, 240, 255}, {90, 70, 220, 255}}, Palette {{184, 116, 0, 255}, {216, 84, 30, 255}}};

const Palette& PaletteOf(int artIndex)
{
    // Negative indexes take the first palette and large ones wrap around: with five palettes,
    // index 7 gives 7 % 5 = 2, the third.
    return kPalettes[static_cast<std::size_t>(artIndex < 0 ? 0 : artIndex) % kPalettes.size()];
}

/// The first character of a UTF-8 text.
std::string FirstCharacter(std::string_view text)
{
    if (text.empty())
        return {};
    const auto lead = static_cast<unsigned char>(text[0]);
    // The lead byte tells how many bytes the character takes: 0x41 gives 1, while 0xE8, which
    // starts many Chinese characters, gives 3. Cutting after one byte would leave broken UTF-8.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return std::string(text.substr(0, std::min(length, text.size())));
}

void SetText(Node& root, std::string_view path, std::string value)
{
    // A template without this text node is accepted and simply shows nothing there.
    if (auto* text = root.Find<Text>(path))
        text->SetText(std::move(value));
}

void Paint(Node& root, std::string_view path, const Palette& palette)
{
    if (auto* image = root.Find<Image>(path)) {
        image->SetColor(palette.from);
        image->SetGradient(Gradient {true, palette.to, 45});
    }
}

void FillProduct(Node& root, const AdImpressionInfo& info, std::string_view artPath, std::string_view letterPath)
{
    const Palette& palette = PaletteOf(info.artIndex);
    Paint(root, artPath, palette);
    SetText(root, letterPath, FirstCharacter(info.product));
}

// Anchors and pivot all sit at the same corner, so the rectangle's x and y place the node's own
// corner and its width and height are the full size.
void Place(Node& node, const ScreenRect& rect)
{
    node.SetAnchors({0, 0}, {0, 0});
    // This is a copy; the changes below take effect only through SetLayout.
    RectLayout layout = node.Layout();
    layout.pivot = {0, 0};
    layout.anchoredPosition = {static_cast<float>(rect.x), static_cast<float>(rect.y)};
    layout.sizeDelta = {static_cast<float>(rect.width), static_cast<float>(rect.height)};
    node.SetLayout(layout);
}

// The key that decides whether a drawn panel still fits the ad being shown.
std::string Identity(const std::string& unitId, const AdImpressionInfo& info)
{
    return unitId + "/" + info.adsource_id + "/" + info.product;
}

// The caller has to keep the returned subscription, which the panels do in their taps list. A
// missing node or button gives an empty one.
Subscription OnTap(Node& root, std::string_view path, std::function<void()> action)
{
    Node* node = root.Find(path);
    Button* button = node ? node->GetWidget<Button>() : nullptr;
    return button ? button->OnClick(std::move(action)) : Subscription {};
}

} // namespace

AdPanels::AdPanels(Node& layer, TemplateLoader& templates, MediationSdk& sdk)
    : layer(layer)
    , templates(templates)
    , sdk(sdk)
{
}

// The nodes belong to the layer and would stay on screen after this object, so they are taken down
// here.
AdPanels::~AdPanels()
{
    Remove(fullScreen);
    Remove(banner);
    Remove(native);
}

void AdPanels::Remove(Drawn& drawn)
{
    // The tap handlers capture this object, so they are dropped before the node. The node may
    // already be gone, which is why its reference is tested.
    drawn.taps.clear();
    if (Node* node = drawn.node.Get())
        node->Destroy();
    // Resets the identity to empty, which the update methods read as nothing drawn.
    drawn = Drawn {};
}

// Takes the old panel down before building the new one, so a failed template leaves no outdated ad
// on screen. On failure it returns null but keeps the identity, which stops later updates from
// loading and logging the same error again.
Node* AdPanels::Replace(Drawn& drawn, std::string_view templateName, std::string identity)
{
    Remove(drawn);
    Result<std::unique_ptr<Node>> made = templates.Instantiate(templateName);
    if (!made) {
        Log::Error("ads: {}", made.GetError().message);
        drawn.identity = std::move(identity); // not tried again for the same ad
        return nullptr;
    }
    Node& node = layer.AddChild(std::move(made.Value()));
    drawn.node = node.Ref();
    drawn.identity = std::move(identity);
    return &node;
}

void AdPanels::Update()
{
    UpdateBanner();
    UpdateNative();
    UpdateFullScreen(); // last: on top of the other two
}

void AdPanels::UpdateFullScreen()
{
    const auto& showing = sdk.Showing();
    if (!showing) {
        // Tests the identity and not the node, so the record of a failed template is cleared as
        // well and that ad gets a new try the next time it shows.
        if (!fullScreen.identity.empty())
            Remove(fullScreen);
        return;
    }
    const std::string identity = Identity(showing->unitId, showing->info);
    // Whatever stays fixed for one ad is filled in here once; the close button and countdown below
    // are refreshed on every update.
    if (identity != fullScreen.identity) {
        // A value no countdown reaches, so the new panel's label gets written even if the old one
        // stopped at the same second.
        shownSeconds = -1;
        Node* node = Replace(fullScreen, "Prefabs/UI/Ads/AdFullScreen", identity);
        if (!node)
            return;
        node->SetName(std::string(kFullScreen));
        FillProduct(*node, showing->info, "Art", "Art/Icon/Letter");
        if (auto* letter = node->Find<Text>("Art/Icon/Letter"))
            letter->SetColor(PaletteOf(showing->info.artIndex).to);
        // The creative's own picture, as the ad server sent it, behind the product's icon.
        if (auto* picture = node->Find<Image>("Art/Glow"); picture && !showing->info.imagePath.empty()) {
            picture->SetColor({255, 255, 255, 255});
            picture->SetImagePath(showing->info.imagePath.string());
        }
        SetText(*node, "Network", showing->info.networkName + " 提供");
        SetText(*node, "Product", showing->info.product);
        SetText(*node, "Slogan", showing->info.slogan);
        if (Node* note = node->Find("RewardNote"))
            note->SetActive(showing->kind == MediationSdk::Kind::RewardedVideo);
        fullScreen.taps.push_back(OnTap(*node, kClose, [this] { sdk.CloseFullScreen(); }));
        fullScreen.taps.push_back(OnTap(*node, "Art", [this] { sdk.ClickFullScreen(); }));
        fullScreen.taps.push_back(OnTap(*node, "AdAction", [this] { sdk.ClickFullScreen(); }));
    }
    Node* node = fullScreen.node.Get();
    // Null when the template failed for this ad, since the matching identity skips the rebuild
    // above.
    if (!node)
        return;
    const bool splash = showing->kind == MediationSdk::Kind::Splash;
    // A splash may be skipped at once; a video only once its countdown has ended.
    if (Node* close = node->Find(kClose))
        close->SetActive(showing->closable || splash);
    if (Node* countdown = node->Find("Countdown")) {
        countdown->SetActive(!showing->closable);
        if (splash)
            countdown->SetAnchoredPosition({-262, 110});
    }
    // Rounding up keeps the label above zero until the time has run out: 4.2 shows 5 and 0.3 shows
    // 1. The text is set again only when the whole number changes.
    const int seconds = static_cast<int>(std::ceil(showing->secondsLeft));
    if (seconds != shownSeconds) {
        shownSeconds = seconds;
        SetText(*node, "Countdown/Label", splash ? fmt::format("{} 秒后进入", seconds) : fmt::format("{} 秒", seconds));
    }
    // Replaces the template's note once the video may be closed.
    if (showing->closable && showing->kind == MediationSdk::Kind::RewardedVideo)
        SetText(*node, "RewardNote", "视频已播放完毕，关闭即可领取奖励");
}

// Leaves early while the same ad is up, so the panel is filled and its tap handler added once per
// ad.
void AdPanels::UpdateBanner()
{
    const auto& shown = sdk.BannerShown();
    if (!shown) {
        if (!banner.identity.empty())
            Remove(banner);
        return;
    }
    const std::string identity = Identity(shown->unitId, shown->info);
    if (identity == banner.identity)
        return;
    Node* node = Replace(banner, "Prefabs/UI/Ads/AdBanner", identity);
    if (!node)
        return;
    node->SetName(std::string(kBanner));
    Place(*node, shown->rect);
    FillProduct(*node, shown->info, "Icon", "Icon/Letter");
    SetText(*node, "Title", shown->info.product);
    SetText(*node, "Slogan", shown->info.slogan);
    banner.taps.push_back(OnTap(*node, "", [this] { sdk.ClickBanner(); }));
}

void AdPanels::UpdateNative()
{
    const auto& shown = sdk.NativeShown();
    if (!shown) {
        if (!native.identity.empty())
            Remove(native);
        return;
    }
    // The position is part of this identity, so the same ad moved elsewhere is rebuilt at its new
    // place. Unit "n1", source "7" and product "Tea" at (40, 600) give "n1/7/Tea/40,600".
    const std::string identity = Identity(shown->unitId, shown->info) + "/" + std::to_string(shown->rect.x) + ","
        + std::to_string(shown->rect.y);
    if (identity == native.identity)
        return;
    Node* node = Replace(native, "Prefabs/UI/Ads/AdNative", identity);
    if (!node)
        return;
    node->SetName(std::string(kNative));
    Place(*node, shown->rect);
    FillProduct(*node, shown->info, "Art", "Art/Letter");
    SetText(*node, "Title", shown->info.product);
    SetText(*node, "Slogan", shown->info.slogan);
}
