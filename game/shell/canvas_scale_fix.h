#pragma once

/// How the 1080x1920 canvas follows the screen's shape: on screens no taller than 1.35 times
/// their width (tablets, landscape-like shapes) it matches the screen's height fully, so the
/// whole height of the layout stays visible; on taller phones it balances width and height.
class CanvasScaleFix {
public:
    CanvasScaleFix(int screenWidth, int screenHeight);

    /// 0 matches the width, 1 the height; what the renderer's letterbox blends with.
    [[nodiscard]] float MatchWidthOrHeight() const { return matchWidthOrHeight; }
    /// The canvas-to-screen scale the weight gives: the width ratio and the height ratio
    /// blended on a logarithmic scale, so 0.5 sits between a twice-too-wide and a
    /// twice-too-tall screen.
    [[nodiscard]] float ScaleFactor() const;

    [[nodiscard]] static float MatchFor(int screenWidth, int screenHeight);

    static constexpr float kSquareScreenRatio = 1.35f; // height / width at or below which height wins

private:
    int screenWidth;
    int screenHeight;
    float matchWidthOrHeight;
};
