#pragma once

#include "engine/backend/render/canvas_transform.h"
#include "engine/backend/render/font_library.h"
#include "engine/backend/render/lru_cache.h"
#include "engine/backend/render/sdl_handles.h"
#include "engine/backend/render/text_layout.h"
#include "engine/scene/draw_list.h"

#include <cstddef>
#include <string>

/// How many texts the caches keep; past either bound the least recently drawn go.
struct TextCacheLimits {
    std::size_t maxTextures = 1024;
    std::size_t maxTextureBytes = 64u << 20; // a full screen of large text is a few MB
    std::size_t maxLayouts = 512;
};

/// Draws text commands: lays them out, rasterises each span once and keeps the result, so a
/// frame that shows the same texts as the last one rasterises and measures nothing.
class TextRenderer {
public:
    /// Counters since construction and current cache sizes, for tests and benchmarks.
    struct Stats {
        std::size_t cachedTextures = 0;
        std::size_t cachedTextureBytes = 0;
        std::size_t rasterisations = 0;
        std::size_t cachedLayouts = 0;
        std::size_t layouts = 0;
    };

    /// fonts may be null (no Chinese font installed): texts are then skipped with one warning.
    TextRenderer(SDL_Renderer* renderer, FontLibrary* fonts, TextCacheLimits limits = {});

    void Draw(const TextCommand& command, const CanvasTransform& transform);
    /// The output pixels Draw inks for the command (with an anti-aliased edge's margin);
    /// empty when it draws nothing. Rasterises what Draw would.
    [[nodiscard]] SDL_Rect Bounds(const TextCommand& command, const CanvasTransform& transform);
    /// The laid-out text at the transform's scale, from the cache when it was laid out before.
    [[nodiscard]] const TextLayout* Layout(const TextCommand& command, float scale);
    [[nodiscard]] Stats GetStats() const;
    void Clear();

private:
    /// Pixels of a span in white; drawn tinted with the run's colour, so one texture serves a
    /// text in every colour and opacity (fades rasterise nothing).
    struct SpanTexture {
        SdlTexture texture { nullptr, &SDL_DestroyTexture }; // null when rasterising failed
        int width = 0;
        int height = 0;
    };

    const SpanTexture* Texture(const TextSpan& span);

    SDL_Renderer* renderer; // not owned; outlives us
    FontLibrary* fonts; // not owned; null when no font was found
    LruCache<SpanTexture> textures;
    LruCache<TextLayout> layouts;
    std::string key; // reused to build cache keys without allocating each lookup
    std::size_t rasterisations = 0;
    std::size_t layoutCount = 0;
    bool reportedNoFont = false;
    bool reportedRasterFailure = false;
};
