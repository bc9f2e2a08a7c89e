#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// An RGBA colour, 8 bits a channel.
struct Color {
    std::uint8_t r = 255;
    std::uint8_t g = 255;
    std::uint8_t b = 255;
    std::uint8_t a = 255;

    bool operator==(const Color&) const = default;
    /// The same colour with its alpha multiplied by factor (0..1).
    [[nodiscard]] Color WithAlpha(float factor) const
    {
        const float scaled = static_cast<float>(a) * (factor < 0 ? 0 : factor > 1 ? 1 : factor);
        return {r, g, b, static_cast<std::uint8_t>(scaled + 0.5f)};
    }
};

/// A rectangle on the 1080x1920 reference canvas, y pointing down.
struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;

    bool operator==(const Rect&) const = default;
    [[nodiscard]] bool Contains(float px, float py) const
    {
        return px >= x && py >= y && px < x + width && py < y + height;
    }
};

/// The shapes the scene asks the renderer to draw; backends never see nodes.
enum class ShapeKind { Rectangle, RoundedRectangle, Circle, Ring, Sector };

/// One filled shape. Circle, ring and sector fit the rectangle (an ellipse when it is not
/// square). Angles are in degrees, clockwise from 12 o'clock.
struct ShapeCommand {
    ShapeKind kind = ShapeKind::Rectangle;
    Rect rect;
    Color color;
    /// When set, a linear gradient from color to gradientEnd along gradientAngle
    /// (0 = top to bottom, 90 = left to right).
    bool gradient = false;
    Color gradientEnd;
    float gradientAngle = 0;
    float cornerRadius = 0; // RoundedRectangle
    float thickness = 0; // Ring: width of the band
    float startAngle = 0; // Sector and Ring
    float sweepAngle = 360; // Sector and Ring
    float rotation = 0; // degrees clockwise about the rectangle's centre
    /// Width in canvas units over which the edge fades out, centred on the edge; 0 gives a
    /// crisp anti-aliased edge, a few tens give the soft edge of a shadow or a glow.
    float feather = 0;

    bool operator==(const ShapeCommand&) const = default;
};

/// An image file (PNG, JPEG...) stretched over a rectangle, tinted and faded by color.
struct ImageCommand {
    std::string path; // absolute, resolved by the scene from the assets folder
    Rect rect;
    Color color;
    float rotation = 0;

    bool operator==(const ImageCommand&) const = default;
};

enum class TextAlign { Left, Center, Right };
enum class VerticalAlign { Top, Middle, Bottom };

/// A piece of text in one style; a line of rich text is several runs.
struct TextRun {
    std::string text; // UTF-8
    float size = 40;
    Color color;
    bool bold = false;

    bool operator==(const TextRun&) const = default;
};

/// A block of text laid out inside a rectangle: runs flow left to right, wrap at the
/// rectangle's width when wrap is set, and break at '\n'.
struct TextCommand {
    std::vector<TextRun> runs;
    Rect rect;
    TextAlign align = TextAlign::Center;
    VerticalAlign verticalAlign = VerticalAlign::Middle;
    bool wrap = true;
    float lineSpacing = 1.15f; // line height as a multiple of the largest size on the line
    float rotation = 0;
    /// A shadow or outline copy drawn under the command that follows it: part of that text's
    /// background, not a text of its own.
    bool effect = false;

    bool operator==(const TextCommand&) const = default;
};

/// Restricts the commands between PushClip and PopClip to a rectangle (scroll views).
struct ClipCommand {
    bool push = true;
    Rect rect;

    bool operator==(const ClipCommand&) const = default;
};

/// Everything one frame draws, back to front, on the reference canvas.
struct DrawList {
    enum class Kind { Shape, Image, Text, Clip };
    struct Entry {
        Kind kind;
        std::size_t index; // into the vector of that kind
    };

    std::vector<Entry> order;
    std::vector<ShapeCommand> shapes;
    std::vector<ImageCommand> images;
    std::vector<TextCommand> texts;
    std::vector<ClipCommand> clips;

    void Add(ShapeCommand command)
    {
        order.push_back({Kind::Shape, shapes.size()});
        shapes.push_back(std::move(command));
    }
    void Add(ImageCommand command)
    {
        order.push_back({Kind::Image, images.size()});
        images.push_back(std::move(command));
    }
    void Add(TextCommand command)
    {
        order.push_back({Kind::Text, texts.size()});
        texts.push_back(std::move(command));
    }
    void Add(ClipCommand command)
    {
        order.push_back({Kind::Clip, clips.size()});
        clips.push_back(command);
    }
    void Clear()
    {
        order.clear();
        shapes.clear();
        images.clear();
        texts.clear();
        clips.clear();
    }
};

/// Canvas size of the reference layout.
inline constexpr float kCanvasWidth = 1080;
inline constexpr float kCanvasHeight = 1920;
