/*
 * Turns the server's failure and recovery signals into a retry count, a loading-screen message and
 * a single notice to listeners. A count above zero marks an outage and returns to zero on
 * recovery, while told stays set, so a second outage updates the screen again but notifies nobody.
 */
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
    if (LoadManager* loading = services.loading; loading && loading->Visible())
        loading->ShowServerUnreachable(retries);
    if (told)
        return;
    // Set before the listeners run, so a failure reported from inside one cannot notify twice.
    told = true;
    Log::Warning("game server {} cannot be reached; the login is retried", services.server.Url());
    unreachable.Notify(services.server.Url());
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
