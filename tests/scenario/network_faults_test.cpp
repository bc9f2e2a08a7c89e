// A fresh game whose every request (config, login, levels, songs, reports) goes through a proxy
// that misbehaves, one way per case: the game keeps running its frames, tells the player the
// server cannot be reached where it cannot, and plays once the proxy lets everything through.
#include "engine/runtime/engine.h"
#include "game/root/game.h"
#include "game/shell/game_server_watch.h"
#include "game/shell/load_manager.h"
#include "game/shell/main.h"
#include "game/song/song_manager.h"
#include "server/reference_server.h"
#include "tests/engine/net/test_certificate.h"
#include "tests/support/fault_proxy.h"
#include "tests/support/game/test_game.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

namespace {

using Fault = FaultProxy::Fault;

/// Whether a fault keeps the login from being answered while it lasts (a delay shorter than
/// the request's time-out only slows it).
bool Blocks(Fault fault) { return fault != Fault::None && fault != Fault::Delay; }

/// The HTTP status a fault answers the login with; 0 when it gives no answer to tell by.
int AnsweredStatus(Fault fault)
{
    switch (fault) {
    case Fault::ServerError: return 500;
    case Fault::BadRequest: return 400;
    default: return 0;
    }
}

class NetworkFaults : public testing::TestWithParam<Fault> {
protected:
    void SetUp() override
    {
        const bool tls = GetParam() == Fault::BadCertificate;
        std::filesystem::create_directories(folder / "trusted");
        std::filesystem::create_directories(folder / "stranger");
        ASSERT_TRUE(trusted.Make(folder / "trusted"));
        ASSERT_TRUE(stranger.Make(folder / "stranger"));
        proxy = std::make_unique<FaultProxy>(0, stranger.certificate, stranger.key);
        ASSERT_GT(proxy->Port(), 0);
        const std::string origin = std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(proxy->Port());

        // The server names the proxy in what it serves, so the game never goes round it.
        ServerOptions options;
        options.port = 0;
        options.origin = origin;
        options.config = SourceDir() / "server" / "data" / "GameConfig.json";
        if (tls) {
            options.tlsCertificate = trusted.certificate;
            options.tlsKey = trusted.key;
        }
        Result<std::unique_ptr<ReferenceServer>> made = ReferenceServer::Create(options);
        ASSERT_TRUE(made.Ok()) << made.GetError().message;
        server = std::move(made.Value());
        ASSERT_TRUE(AddStandardModules(*server).Ok());
        ASSERT_TRUE(server->Start().Ok());
        proxy->SetUpstream(server->Port());

        Settings settings = TestGame::ShippedSettings(origin);
        settings.Set("caBundle", trusted.certificate.string());
        settings.Set("Release", "true");
        TestGame::Options gameOptions;
        gameOptions.dataDir = folder / "data";
        gameOptions.runStart = false;
        gameOptions.settings = std::move(settings);
        game = std::make_unique<TestGame>(std::move(gameOptions));
    }

    Game& Shell() { return game->GetGame(); }
    bool RunUntil(const std::function<bool()>& condition) { return game->Host().RunUntil(condition, kRealWaitSeconds); }
    bool Playing() { return Shell().GetMain().isInit && Shell().Songs().PoolLevelData() && Shell().Songs().PoolSong(); }

    TempDir folder;
    TestCertificate trusted;
    TestCertificate stranger;
    std::unique_ptr<FaultProxy> proxy;
    std::unique_ptr<ReferenceServer> server;
    std::unique_ptr<TestGame> game;
};

TEST_P(NetworkFaults, TheGameSaysWhatIsWrongKeepsRunningAndRecovers)
{
    const Fault fault = GetParam();
    proxy->Set(fault);
    Shell().Start();
    game->Host().Frame();
    game->EnterMainScene();

    std::vector<int> told;
    Subscription heard = Shell().ServerWatch().OnUnreachable([&](std::string_view, int status) { told.push_back(status); });
    if (Blocks(fault)) {
        // The login fails (again and again): the loading screen says the server cannot be
        // reached, or what it answered, while frames go on.
        ASSERT_TRUE(RunUntil([&] { return Shell().ServerWatch().Retries() >= 2; }))
            << FaultProxy::Name(fault) << ": the game never said the server cannot be reached";
        const int status = AnsweredStatus(fault);
        const std::string text = Shell().Loading()->StatusText();
        if (status > 0) {
            EXPECT_TRUE(text.starts_with(LoadManager::kServerErrorText)) << text;
            EXPECT_NE(text.find(std::to_string(status)), std::string::npos) << text;
        } else {
            EXPECT_TRUE(text.starts_with(LoadManager::kServerUnreachableText)) << text;
        }
        EXPECT_EQ(told, std::vector<int> {status}) << "told once, with what the server answered";
        int frames = 0;
        StepHandle count = game->GetEngine().Loop().AddStep(FrameOrder::kLate, [&frames] { ++frames; });
        ASSERT_TRUE(RunUntil([&] { return frames > 30; })) << "frames stopped while the fault lasted";
        EXPECT_FALSE(Shell().GetMain().isInit) << "a faulty reply must not count as a login";
    }

    proxy->Set(Fault::None);
    ASSERT_TRUE(RunUntil([&] { return Playing(); })) << FaultProxy::Name(fault) << ": no level after the proxy recovered";
    EXPECT_FALSE(Shell().ServerWatch().Unreachable()) << "the loading screen's text is back to normal";
    EXPECT_GT(proxy->Accepted(), 0);
}

INSTANTIATE_TEST_SUITE_P(EachFault, NetworkFaults,
    testing::Values(Fault::None, Fault::Refuse, Fault::BlackHole, Fault::Delay, Fault::CutMidBody, Fault::Drip,
        Fault::ServerError, Fault::BadRequest, Fault::HugeBody, Fault::RedirectFile, Fault::RedirectFtp, Fault::BadCertificate),
    [](const testing::TestParamInfo<Fault>& info) { return std::string(FaultProxy::Name(info.param)); });

} // namespace
