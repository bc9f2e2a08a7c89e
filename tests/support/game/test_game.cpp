#include "tests/support/game/test_game.h"

#include "game/shell/background_music.h"
#include "game/shell/sound_manager.h"

#include <stdexcept>

TestGame::TestGame()
    : TestGame(Options {})
{
}

TestGame::TestGame(Options options)
{
    if (options.dataDir.empty()) {
        ownDir = std::make_unique<TempDir>();
        dataDir = ownDir->Path();
    } else {
        dataDir = options.dataDir;
    }
    HeadlessHost::Options hostOptions;
    hostOptions.paths = Paths(dataDir, BuildDir() / "assets");
    hostOptions.seed = options.seed;
    hostOptions.start = options.start;
    hostOptions.localOffset = options.localOffset;
    Result<std::unique_ptr<HeadlessHost>> made = HeadlessHost::Create(std::move(hostOptions));
    if (!made)
        throw std::runtime_error(made.GetError().message);
    host = std::move(made.Value());
    game = std::make_unique<Game>(host->GetEngine());
    if (options.runStart) {
        game->Start();
        host->Frame();
    }
}

TestGame::~TestGame()
{
    game.reset();
    host.reset();
}

bool TestGame::WaitForAudioLoads(double timeoutSeconds)
{
    return host->RunUntil([this] { return game->Music().PendingLoads() == 0 && game->Sounds().PendingLoads() == 0; },
        timeoutSeconds);
}
