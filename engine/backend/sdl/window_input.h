#pragma once

#include "engine/backend/render/canvas_transform.h"
#include "engine/scene/geometry.h"

#include <SDL.h>

#include <functional>
#include <optional>
#include <string_view>

class Engine;

/// How window coordinates (what mouse and touch events carry) map onto the canvas: the
/// window's size in those coordinates, the renderer's output in pixels (twice as many on a
/// high-DPI display), and where the letterboxed canvas sits in that output.
struct WindowGeometry {
    int windowWidth = 1;
    int windowHeight = 1;
    int outputWidth = 1;
    int outputHeight = 1;
    CanvasTransform transform;

    /// The canvas point under a window point; outside the canvas on the bars.
    [[nodiscard]] Vec2 ToCanvas(float windowX, float windowY) const;
    /// The window point over a canvas point: where a player clicks it.
    [[nodiscard]] Vec2 ToWindow(Vec2 canvas) const;
};

/// Turns the window's events into the engine's input: the mouse or the first finger becomes
/// the one pointer (press, drag, release), focus changes reach the engine, Escape and Space
/// reach the actions the game set. Whichever of mouse and finger pressed first owns the
/// pointer until it is released, so a touch screen that also sends pointer events of its own
/// presses once, not twice.
class WindowInput {
public:
    /// What the host does after an event.
    enum class Outcome { None, Quit, Resized, Redraw };

    /// engine must outlive this.
    explicit WindowInput(Engine& engine);

    void SetGeometry(const WindowGeometry& value) { geometry = value; }
    [[nodiscard]] const WindowGeometry& Geometry() const { return geometry; }

    /// Escape (and a phone's back key): close the topmost window or go back.
    void SetBackAction(std::function<void()> action) { back = std::move(action); }
    /// Space: pause or resume the song.
    void SetPauseAction(std::function<void()> action) { togglePause = std::move(action); }
    /// Text typed on the keyboard (UTF-8), and the erase key, for a text box that has the focus.
    void SetTextAction(std::function<void(std::string_view typed)> action) { typed = std::move(action); }
    void SetEraseAction(std::function<void()> action) { erase = std::move(action); }

    Outcome Handle(const SDL_Event& event);

    /// The focus as last reported to the engine; empty before the first report.
    [[nodiscard]] std::optional<bool> Focus() const { return focus; }

private:
    enum class Owner { None, Mouse, Finger };

    void Press(Owner by, Vec2 canvasPoint);
    void Release(Vec2 canvasPoint);
    Outcome HandleWindowEvent(const SDL_WindowEvent& event);
    void HandleKey(const SDL_KeyboardEvent& event);
    void SetFocus(bool hasFocus);
    [[nodiscard]] Vec2 FingerPoint(const SDL_TouchFingerEvent& event) const;

    Engine& engine;
    WindowGeometry geometry;
    std::function<void()> back;
    std::function<void()> togglePause;
    std::function<void(std::string_view)> typed;
    std::function<void()> erase;
    Owner owner = Owner::None;
    Vec2 mousePoint; // where the mouse was last seen, for the wheel
    SDL_FingerID finger = 0; // the finger that owns the pointer while owner is Finger
    std::optional<bool> focus;
};
