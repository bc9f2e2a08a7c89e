#pragma once

#include "engine/backend/sdl/window_host.h"
#include "tests/desktop/xvfb_display.h"
#include "tests/support/temp_dir.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

/// The colour of a pixel of a surface read from a window or an offscreen target.
inline Color PixelOf(const SDL_Surface& surface, int x, int y)
{
    const auto* row = static_cast<const Uint8*>(surface.pixels) + static_cast<std::ptrdiff_t>(y) * surface.pitch;
    const Uint32 pixel = reinterpret_cast<const Uint32*>(row)[x];
    Color color;
    SDL_GetRGBA(pixel, surface.format, &color.r, &color.g, &color.b, &color.a);
    return color;
}

/// A test with a virtual display of its own and SDL's silent sound driver (machines that run
/// tests have no sound card); skipped, saying why, when the display cannot start.
class WindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string whyNot;
        display = XvfbDisplay::Start(whyNot);
        if (!display)
            GTEST_SKIP() << "no virtual display for the window: " << whyNot;
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }

    void TearDown() override { unsetenv("SDL_AUDIODRIVER"); }

    /// A window of the default size on an engine with a store in memory, over the build's
    /// assets unless told another folder.
    static std::unique_ptr<WindowHost> OpenWindow(WindowHost::Options options = {})
    {
        options.inMemoryStore = options.paths.DataDir().empty();
        if (options.paths.AssetsDir().empty())
            options.paths = Paths {options.paths.DataDir(), BuildDir() / "assets"};
        Result<std::unique_ptr<WindowHost>> host = WindowHost::Create(std::move(options));
        if (!host) {
            ADD_FAILURE() << host.GetError().message;
            return nullptr;
        }
        return std::move(host.Value());
    }

    /// A click at the canvas point as the display server delivers it, handled at once.
    static void Click(WindowHost& host, Vec2 canvas)
    {
        host.PushClick(canvas);
        host.HandlePendingEvents();
    }

    static void PushWindowEvent(WindowHost& host, Uint8 what)
    {
        SDL_Event event {};
        event.window.type = SDL_WINDOWEVENT;
        event.window.windowID = SDL_GetWindowID(host.Window());
        event.window.event = what;
        SDL_PushEvent(&event);
    }

    static void PushKey(WindowHost& host, SDL_Keycode key)
    {
        SDL_Event event {};
        event.key.type = SDL_KEYDOWN;
        event.key.windowID = SDL_GetWindowID(host.Window());
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = key;
        SDL_PushEvent(&event);
    }

    /// Frames of 1/60 s, each handling the events that came meanwhile.
    static void RunFrames(WindowHost& host, int frames)
    {
        for (int frame = 0; frame < frames; ++frame) {
            host.HandlePendingEvents();
            host.Frame(1.0 / 60);
        }
    }

    std::unique_ptr<XvfbDisplay> display;
};
