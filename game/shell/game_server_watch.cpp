#include "game/shell/game_server_watch.h"

#include "engine/core/log.h"
#include "game/net/game_net_work_manager.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/load_manager.h"
#include "game/shell/main.h"

GameServerWatch::GameServerWatch(Services services)
    : services(services)
{
    failedSubscription = services.server.OnFailure([this](int failures) { Failed(failures); });
    recoveredSubscription = services.server.OnRecovered([this] { Recovered(); });
}

void GameServerWatch::Failed(int failures)
{
    // Built-in levels play without the server, and after the login the level pool resends
    // on its own schedule behind the home panel.
    if (!services.constants.Release || services.main.isInit)
        return;
    retries = failures;
    // An answer with an error status means the server is there and refuses (a 4xx: what the
    // game sent) or fails (a 5xx); saying it cannot be reached would send the player looking
    // in the wrong place.
    const int status = services.server.LastFailureStatus();
    if (LoadManager* loading = services.loading; loading && loading->Visible()) {
        if (status > 0)
            loading->ShowServerError(status, retries);
        else
            loading->ShowServerUnreachable(retries);
    }
    if (toldStatus == status)
        return;
    toldStatus = status;
    if (status > 0)
        Log::Warning("game server {} answers with HTTP status {}; the login is retried", services.server.Url(), status);
    else
        Log::Warning("game server {} cannot be reached; the login is retried", services.server.Url());
    unreachable.Notify(services.server.Url(), status);
}

void GameServerWatch::Recovered()
{
    // Replies that follow no recorded failure leave the loading screen's text alone.
    if (retries == 0)
        return;
    retries = 0;
    if (LoadManager* loading = services.loading; loading && loading->Visible())
        loading->ShowServerReachable();
}
