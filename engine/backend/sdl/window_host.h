#pragma once

#include "engine/backend/render/sdl_handles.h"
#include "engine/backend/sdl/frame_pacer.h"
#include "engine/backend/sdl/window_input.h"
#include "engine/core/result.h"
#include "engine/runtime/engine.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class FontLibrary;
class Renderer;

/// Which SDL renderer draws the window.
enum class RendererKind {
    Accelerated, // the graphics card's, in step with the display; the software one when it
                 // fails or when there is no card (no device node, or OpenGL drawn on the
                 // processor), unless a renderer was asked for by name (SDL_RENDER_DRIVER)
    Software,
};

/// The window's icon, Icons/songquiz.png under the assets folder; an error naming the file
/// when it is missing or unreadable.
[[nodiscard]] Result<SdlSurface> LoadWindowIcon(const std::filesystem::path& assetsDir);

/// Where the game's sound goes.
enum class AudioOutput {
    Device, // the sound card; silent on the null device, with a warning, when there is none
    Silent,
};

/// Runs an engine in a desktop window: the canvas letterboxed into a resizable window, the
/// mouse or a finger as the pointer, the keyboard's back and pause keys, focus changes, the
/// sound card pulling the mix, and frames capped at a steady rate that sleep on the event
/// queue between them. A frame whose scene did not change is not drawn again.
class WindowHost {
public:
    struct Options {
        Paths paths {{}, {}};
        Settings settings;
        std::uint64_t seed = 1;
        bool inMemoryStore = false;
        std::unique_ptr<PlatformBridge> bridge; // the desktop's when empty
        int width = 540;
        int height = 960;
        bool fullscreen = false;
        std::string title = "Song quiz";
        RendererKind renderer = RendererKind::Accelerated;
        AudioOutput audio = AudioOutput::Device;
        double framesPerSecond = 60;
    };

    /// Frames a second while minimised or without the focus: enough for the game's timers.
    static constexpr double kBackgroundFramesPerSecond = 4;

    /// Opens the window. Fails when there is no display to open it on (the message says so),
    /// when no renderer at all can draw it, or when no Chinese font is installed.
    static Result<std::unique_ptr<WindowHost>> Create(Options options);
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    [[nodiscard]] Engine& GetEngine() { return *engine; }
    [[nodiscard]] WindowInput& Input() { return input; }
    [[nodiscard]] const WindowInput& Input() const { return input; }
    [[nodiscard]] Renderer& GetRenderer() { return *renderer; }
    [[nodiscard]] SDL_Window* Window() const { return window.get(); }
    /// Puts a press and a release of the left button over the canvas point on SDL's queue, as
    /// the display server delivers a click; they are handled with the next events.
    void PushClick(Vec2 canvas) const;
    /// The SDL renderer drawing the window ("opengl", "software", ...).
    [[nodiscard]] std::string RendererName() const;
    /// True when the sound goes to the null device.
    [[nodiscard]] bool Silent() const { return silent; }

    /// Runs until the window is closed (or the process is asked to end, which SDL turns into
    /// a close) or stop() holds.
    void Run(const std::function<bool()>& stop = {});
    /// Sleeps on the event queue until the next frame is due or an event arrives, handles the
    /// events, and runs the frame when it is due. False once the window was closed.
    bool Step();
    /// Handles the events waiting now, without sleeping.
    void HandlePendingEvents();
    /// Runs one frame of this length now and draws it when the scene changed.
    void Frame(double seconds);

    /// Draws the scene as it is now, reads the window's pixels back (at the output's size) and
    /// presents what it drew.
    [[nodiscard]] Result<SdlSurface> Capture();

    [[nodiscard]] bool CloseRequested() const { return closeRequested; }
    [[nodiscard]] std::uint64_t FramesRun() const { return framesRun; }
    [[nodiscard]] std::uint64_t FramesPresented() const { return framesPresented; }

    /// When the last frame run began and when it was done: its game time, drawing and, when
    /// it was presented, the hand-over to the display.
    struct FrameTimes {
        FramePacer::Clock::time_point began;
        FramePacer::Clock::time_point ended;
        bool presented = false;
    };
    [[nodiscard]] const FrameTimes& LastFrame() const { return lastFrame; }

private:
    struct VideoSubsystem;
    using SdlWindow = std::unique_ptr<SDL_Window, decltype(&SDL_DestroyWindow)>;

    WindowHost(std::unique_ptr<VideoSubsystem> video, SdlWindow window, SdlRendererHandle sdlRenderer,
        std::unique_ptr<FontLibrary> fonts, std::unique_ptr<Engine> engine, double framesPerSecond);
    void InstallAudio(AudioOutput output);
    void Handle(const SDL_Event& event);
    void UpdateGeometry();
    void DrawIfChanged();
    void Draw();
    void Present();
    [[nodiscard]] bool InBackground() const;
    [[nodiscard]] FramePacer& ActivePacer() { return InBackground() ? backgroundPacer : pacer; }

    // Declared in the order they are made; destroyed in reverse, so the engine (and the sound
    // card it pulls for) goes first, the renderer's textures before the SDL renderer, the
    // window before SDL's video stops.
    std::unique_ptr<VideoSubsystem> video;
    SdlWindow window;
    SdlRendererHandle sdlRenderer;
    std::unique_ptr<FontLibrary> fonts;
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<Engine> engine;
    WindowInput input;
    FramePacer pacer;
    // In the background (minimised or without the focus) frames only keep the game's time
    // going: nothing is drawn, and a few a second are enough for that.
    FramePacer backgroundPacer {kBackgroundFramesPerSecond};
    std::uint64_t drawnVersion = 0;
    bool needsDraw = true; // nothing drawn yet, or the window lost what it showed
    bool minimized = false;
    bool closeRequested = false;
    bool silent = false;
    bool software = false; // SDL's software renderer, presenting the window's surface
    std::uint64_t framesRun = 0;
    std::uint64_t framesPresented = 0;
    FrameTimes lastFrame;
};
