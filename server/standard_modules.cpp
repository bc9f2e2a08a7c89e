#include "server/ad_routes.h"
#include "server/cash_server_routes.h"
#include "server/config_routes.h"
#include "server/dashboard_routes.h"
#include "server/game_server_routes.h"
#include "server/page_routes.h"
#include "server/report_routes.h"
#include "engine/core/log.h"
#include "server/reference_server.h"
#include "server/server_database.h"
#include "server/web_page_routes.h"

#include <fmt/format.h>

#include <filesystem>

Result<void> AddStandardModules(ReferenceServer& server)
{
    const ServerOptions& options = server.Options();
    if (!options.catalog.empty() && !std::filesystem::is_regular_file(options.catalog))
        return Error {fmt::format("the catalogue {} does not exist", options.catalog.string())};
    // The game server: a catalogue the options name must load; without one, a build without
    // its generated songs runs without levels (and says so).
    Result<std::unique_ptr<GameServerRoutes>> game = GameServerRoutes::ForOptions(options);
    if (!game && !options.catalog.empty())
        return game.GetError();
    if (!game)
        Log::Warning("songquiz-server: no game server: {}", game.GetError().message);
    // The cash server's intervals and daily caps come from the config document, beside the
    // game's own.
    CashServerRoutes::Options cash;
    // So do the ad network's placements, their fill rates and what they pay.
    AdRoutes::Options ads;
    if (!options.config.empty()) {
        Result<std::unique_ptr<ConfigRoutes>> config = ConfigRoutes::Load(options.config, options.configPath);
        if (!config)
            return config.GetError();
        if (Result<void> read = CashServerRoutes::ReadConfig((*config)->Document(), cash); !read)
            return Error {fmt::format("{}: {}", options.config.string(), read.GetError().message)};
        // A catalogue given to the server says what its categories hold, over the document.
        if (game && !options.catalog.empty())
            (*config)->NameCategories((*game)->Catalog().CategoryNames());
        Result<AdRoutes::Options> adConfig = AdRoutes::ReadConfig((*config)->Document());
        if (!adConfig)
            return Error {fmt::format("{}: {}", options.config.string(), adConfig.GetError().message)};
        ads = std::move(adConfig.Value());
        server.AddModule(std::move(config.Value()));
    }
    server.AddModule(std::make_unique<AdRoutes>(std::move(ads)));
    server.AddModule(std::make_unique<PageRoutes>());
    if (std::filesystem::path web = WebPageRoutes::FolderFor(options); !web.empty())
        server.AddModule(std::make_unique<WebPageRoutes>(std::move(web)));
    server.AddModule(std::make_unique<ReportRoutes>());
    server.AddModule(std::make_unique<DashboardRoutes>());
    GameServerRoutes* gameServer = nullptr; // owned by the server, as the cash routes are
    if (game) {
        gameServer = game.Value().get();
        server.AddModule(std::move(game.Value()));
    }
    // The cash login tells the wheel's spins left, which the game server counts.
    if (gameServer)
        cash.wheelSpinsLeft = [gameServer](ServerDatabase::Transaction& transaction, const std::string& udid) {
            return gameServer->SpinsLeft(transaction, udid);
        };
    server.AddModule(std::make_unique<CashServerRoutes>(std::move(cash)));
    return {};
}
