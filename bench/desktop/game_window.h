#pragma once

// What the desktop benchmarks share: the game's window as songquiz opens it, and the walk
// through the launch scene by clicks put on SDL's queue the way the display server delivers a
// player's.

#include "engine/backend/sdl/window_host.h"
#include "engine/core/settings.h"
#include "game/root/game.h"
#include "game/shell/home_scene.h"
#include "game/shell/scenes_manager.h"

#include <cstdio>
#include <memory>
#include <string>

/// The window, engine and settings songquiz starts with, on the built-in levels: no game server
/// runs beside the benchmarks. Null (the reason on stderr, after `program`) when it cannot open.
inline std::unique_ptr<WindowHost> OpenGameWindow(const char* program, const Paths& paths)
{
    Result<Settings> settings = Settings::Load(paths.AssetsDir() / "Configs" / "Settings.json");
    if (!settings) {
        std::fprintf(stderr, "%s: %s\n", program, settings.GetError().message.c_str());
        return nullptr;
    }
    settings->Set("Release", "false");
    WindowHost::Options options;
    options.paths = paths;
    options.settings = std::move(*settings);
    Result<std::unique_ptr<WindowHost>> made = WindowHost::Create(std::move(options));
    if (!made) {
        std::fprintf(stderr, "%s: %s\n", program, made.GetError().message.c_str());
        return nullptr;
    }
    return std::move(made.Value());
}

/// Accepts the privacy policy and clicks play, as a player does on the first launch. Step once
/// a frame; true once play has been clicked.
class LaunchWalk {
public:
    bool Step(WindowHost& host, Game& game)
    {
        const std::string launch = "Panels/" + std::string(ScenesManager::kHomeScene) + "/";
        Scene& scene = host.GetEngine().GetScene();
        if (stage == Stage::Privacy && host.FramesRun() > 2) {
            if (Node* privacy = scene.Find(launch + std::string(HomeScene::kPrivacyPolicy))) {
                host.PushClick(privacy->WorldCenter());
                stage = Stage::Play;
            }
        } else if (stage == Stage::Play && game.Scenes().Home() && game.Scenes().Home()->PrivacyAccepted()) {
            if (Node* play = scene.Find(launch + std::string(HomeScene::kPlay))) {
                host.PushClick(play->WorldCenter());
                stage = Stage::Done;
            }
        }
        return stage == Stage::Done;
    }

private:
    enum class Stage { Privacy, Play, Done } stage = Stage::Privacy;
};
