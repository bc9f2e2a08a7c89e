// sq_make_icon ASSETS_DIR SIZE OUT.png
// Draws the game's icon, the record of the song screen on the home screen's night-purple
// tile, with the game's own renderer, and saves it as a SIZE x SIZE PNG with a transparent
// surround. The record is the assets' RecordDisc template, so the icon follows its art.

#include "engine/backend/render/image_library.h"
#include "engine/backend/render/offscreen_target.h"
#include "engine/backend/render/renderer.h"
#include "engine/scene/image.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"
#include "engine/scene/template_loader.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// The icon is drawn on a 1080 x 1080 square in the middle of the 1080 x 1920 canvas. An
// output of SIZE x 2*SIZE fits the canvas by its width, so that square lands exactly on the
// output's rows SIZE/2 .. 3*SIZE/2.
constexpr float kSquare = 1080;
constexpr float kTileMargin = 56; // the hicolor icons leave a little air around their tile
constexpr float kTileRadius = 210;
constexpr float kDiscSize = 800;

Image& AddShape(Node& parent, std::string name, ShapeKind shape, Color color, Vec2 size, Vec2 position = {})
{
    Node& node = parent.AddChild(std::move(name));
    node.SetSizeDelta(size);
    node.SetAnchoredPosition(position);
    Image& image = node.AddWidget<Image>();
    image.SetShape(shape);
    image.SetColor(color);
    return image;
}

/// A quaver in the game's gold on the tile's upper right: a tilted head, a stem, a flag.
void AddNote(Node& tile)
{
    const Color gold {255, 201, 60, 255};
    Node& note = tile.AddChild("Note");
    note.SetSizeDelta({260, 360});
    note.SetAnchoredPosition({280, -250});
    AddShape(note, "Stem", ShapeKind::RoundedRectangle, gold, {34, 300}, {42, -20}).SetCornerRadius(17);
    Image& flag = AddShape(note, "Flag", ShapeKind::RoundedRectangle, gold, {34, 170}, {92, -110});
    flag.SetCornerRadius(17);
    flag.Owner().SetRotation(-40);
    Image& head = AddShape(note, "Head", ShapeKind::Circle, gold, {150, 112}, {-20, 130});
    head.SetShadow(DropShadow {true, Color {10, 4, 28, 120}, {0, 10}, 2, 18});
    head.Owner().SetRotation(-22);
}

Result<void> BuildIcon(Scene& scene)
{
    Node& square = scene.Root().AddChild("Icon");
    square.SetSizeDelta({kSquare, kSquare});
    Image& tile = AddShape(square, "Tile", ShapeKind::RoundedRectangle, Color {0x3D, 0x1A, 0x8A, 255},
        {kSquare - 2 * kTileMargin, kSquare - 2 * kTileMargin});
    tile.SetCornerRadius(kTileRadius);
    tile.SetGradient(Gradient {true, Color {0x11, 0x05, 0x2C, 255}, 0});

    TemplateLoader templates(scene.AssetsDir());
    Result<std::unique_ptr<Node>> disc = templates.Instantiate("Prefabs/UI/Parts/RecordDisc");
    if (!disc)
        return disc.GetError();
    Node& record = tile.Owner().AddChild(std::move(disc.Value()));
    record.SetSizeDelta({kDiscSize, kDiscSize});
    record.SetAnchoredPosition({-40, 40});
    AddNote(tile.Owner());
    return {};
}

/// The drawn square, cut out of the taller output.
Result<SdlSurface> CutSquare(const OffscreenTarget& target, int size)
{
    SdlSurface square = MakeSurface(SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!square)
        return Error {fmt::format("cannot make a {0}x{0} surface: {1}", size, SDL_GetError())};
    const SDL_Surface& pixels = target.Pixels();
    for (int row = 0; row < size; ++row) {
        const auto* from = static_cast<const Uint8*>(pixels.pixels) + static_cast<std::ptrdiff_t>(row + size / 2) * pixels.pitch;
        auto* to = static_cast<Uint8*>(square->pixels) + static_cast<std::ptrdiff_t>(row) * square->pitch;
        std::memcpy(to, from, static_cast<std::size_t>(size) * 4);
    }
    return square;
}

Result<void> MakeIcon(const std::filesystem::path& assets, int size, const std::filesystem::path& out)
{
    Scene scene(assets);
    if (Result<void> built = BuildIcon(scene); !built)
        return built;
    Result<std::unique_ptr<OffscreenTarget>> target = OffscreenTarget::Create(size, 2 * size);
    if (!target)
        return target.GetError();
    RendererOptions options;
    options.barColor = {0, 0, 0, 0};
    options.canvasColor = {0, 0, 0, 0};
    options.softwareTarget = (*target)->DrawSurface();
    Renderer renderer((*target)->GetRenderer(), size, 2 * size, nullptr, options);
    renderer.Draw(scene.BuildDrawList());

    Result<SdlSurface> square = CutSquare(**target, size);
    if (!square)
        return square.GetError();
    const ImageLibrary* images = ImageLibrary::Get();
    if (!images)
        return Error {"SDL_image cannot be loaded"};
    std::error_code error;
    std::filesystem::create_directories(out.parent_path(), error);
    if (images->savePng(square.Value().get(), out.c_str()) != 0)
        return Error {fmt::format("cannot write {}: {}", out.string(), SDL_GetError())};
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    int size = 0;
    const std::string_view sizeText = argc == 4 ? argv[2] : "";
    const auto [end, error] = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
    if (argc != 4 || error != std::errc {} || end != sizeText.data() + sizeText.size() || size < 16 || size > 4096
        || size % 2 != 0) {
        std::fputs("usage: sq_make_icon ASSETS_DIR SIZE OUT.png (SIZE even, 16 to 4096)\n", stderr);
        return 2;
    }
    if (Result<void> made = MakeIcon(argv[1], size, argv[3]); !made) {
        std::fprintf(stderr, "sq_make_icon: %s\n", made.GetError().message.c_str());
        return 1;
    }
    return 0;
}
