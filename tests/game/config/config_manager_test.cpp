/*
 * Tests a config loader that takes a document from a remote server, falls back on the copy shipped
 * with the game and puts one labelled record in force. A loopback server plays the remote side and
 * can answer, fail or hold its requests. The fixture steps a frame loop on a manual clock, so
 * retry waits of up to 30 s need not pass in real time. Listeners write what they hear into one
 * ordered list, and many checks compare that whole list. The loader works with the fixture's
 * services and, being a local of its test, goes away before them.
 */
#include "game/config/config_manager.h"

#include "engine/core/dispatcher.h"
#include "engine/core/frame_loop.h"
#include "game/config/idiom_config.h"
#include "tests/support/loopback_server.h"
#include "tests/support/reserved_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

/// The config document's text: one record per (label, ratio), each with the extra keys given.
std::string Document(std::vector<std::pair<std::string, int>> buckets, const nlohmann::json& extra = nlohmann::json::object(),
    const nlohmann::json& top = nlohmann::json::object())
{
    // Starts from the top-level keys and then sets configs, so the records replace a configs key
    // given there. In the same way label and ratio overwrite the extra keys. A bucket Remote at
    // 100 with MaxLives 7 gives
    // {"configs":[{"MaxLives":7,"labelRatio":100,"userLabel":"Remote"}]}.
    nlohmann::json document = top;
    document["configs"] = nlohmann::json::array();
    for (const auto& [label, ratio] : buckets) {
        nlohmann::json record = extra;
        record["userLabel"] = label;
        record["labelRatio"] = ratio;
        document["configs"].push_back(record);
    }
    return document.dump();
}

/// The remote config server of a test on loopback: it serves what the test sets (any status,
/// any body) or holds every request unanswered, and records the requests it got.
class ConfigServer {
public:
    explicit ConfigServer(int port)
        : port(port)
    {
    }
    ~ConfigServer() { Stop(); }

    // Sets the coming replies and releases held requests in one step: a handler that was waiting
    // wakes up and answers with this body. The lock is needed because handlers run on the server's
    // threads.
    void Serve(std::string text, int status = 200)
    {
        std::lock_guard lock(mutex);
        body = std::move(text);
        replyStatus = status;
        hold = false;
    }
    void HoldRequests()
    {
        std::lock_guard lock(mutex);
        hold = true;
    }
    void Start()
    {
        server = std::make_unique<LoopbackServer>();
        // One request a connection: stopping the server then never waits for an idle one.
        (*server)->set_keep_alive_max_count(1);
        (*server)->Get("/config/GameConfig.json", [this](const httplib::Request& request, httplib::Response& response) {
            {
                // Recorded on arrival, before any holding, so a request that is never answered
                // still counts. The lock ends with this block; were it kept, Holding would lock
                // the same mutex a second time and Serve could not end the wait.
                std::lock_guard lock(mutex);
                queries.emplace_back(request.get_param_value("version"), request.get_param_value("t"));
            }
            while (Holding() && !stopping)
                std::this_thread::sleep_for(2ms);
            std::lock_guard lock(mutex);
            response.status = replyStatus;
            response.set_content(body, "application/json");
        });
        server->Start(port);
    }
    void Stop()
    {
        // Must come before the reset: it frees handlers that still hold a request, so that the
        // server can shut down. Clearing it afterwards lets a later Start hold requests again.
        // With no server running the reset does nothing, so the destructor may call this after a
        // test already has.
        stopping = true;
        server.reset();
        stopping = false;
    }

    [[nodiscard]] std::string UrlFormat() const
    {
        // The doubled braces come out of this formatting as {0} and {1}, two places left for the
        // loader to fill with the version and a time in milliseconds.
        return fmt::format("http://127.0.0.1:{}/config/GameConfig.json?version={{0}}&t={{1}}", port);
    }
    void ForgetRequests()
    {
        std::lock_guard lock(mutex);
        queries.clear();
    }
    [[nodiscard]] std::size_t Requests() const
    {
        std::lock_guard lock(mutex);
        return queries.size();
    }
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> Queries() const
    {
        std::lock_guard lock(mutex);
        return queries;
    }

private:
    bool Holding() const
    {
        std::lock_guard lock(mutex);
        return hold;
    }

    int port;
    // Guards the body, status, hold flag and queries, which the test's thread shares with the
    // handlers. The stopping flag is atomic instead, as it is used without the lock.
    mutable std::mutex mutex;
    std::string body;
    int replyStatus = 200;
    bool hold = false;
    std::atomic<bool> stopping {false};
    std::vector<std::pair<std::string, std::string>> queries;
    std::unique_ptr<LoopbackServer> server;
};

/// What the loader told its listeners, in order: "loaded:<label>", "remote:<label>", "failed".
struct Events {
    // The listeners capture this object by pointer, so it must outlive the loader they are given
    // to.
    std::vector<std::string> heard;

    ConfigManager<IdiomConfig>::Listener Loaded()
    {
        return [this](const IdiomConfig& config) { heard.push_back("loaded:" + config.userLabel); };
    }
    ConfigManager<IdiomConfig>::Listener Remote()
    {
        return [this](const IdiomConfig& config) { heard.push_back("remote:" + config.userLabel); };
    }
    ConfigManager<IdiomConfig>::FailListener Failed()
    {
        return [this] { heard.push_back("failed"); };
    }
    [[nodiscard]] long Count(std::string_view what) const { return std::count(heard.begin(), heard.end(), what); }
};

/// The loader on a frame loop of its own with a manual clock. The network is real (loopback);
/// each frame first waits for the requests in flight to finish, so on the game clock a request
/// takes no time and every wait of the loader is a step of the manual clock.
class ConfigLoaderTest : public testing::Test {
protected:
    static constexpr double kFrame = 1.0 / 60;

    void SetUp() override
    {
        steps.push_back(loop.AddStep(FrameOrder::kDispatch, [this] { dispatcher.Drain(); }));
        steps.push_back(loop.AddStep(FrameOrder::kRoutines, [this] { routines.Step(); }));
    }

    /// The request time-out is generous unless a test is about it: a loaded machine answers late.
    std::unique_ptr<ConfigManager<IdiomConfig>> MakeLoader(double timeoutSeconds = kRealWaitSeconds)
    {
        // The version given here is the one the server finds in its queries. The time-out is in
        // real seconds because the network is real, unlike the loader's waits, which follow the
        // manual clock.
        return std::make_unique<ConfigManager<IdiomConfig>>(
            ConfigLoaderServices {routines, http, *store, random, wall, settings, shipped, "1.0.0", timeoutSeconds});
    }
    void Start(ConfigManager<IdiomConfig>& loader, const std::string& url)
    {
        loader.Init(url, events.Loaded(), events.Failed(), nullptr, events.Remote());
    }
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // loader reads it. A former copy is overwritten, and a test that never calls this has no
    // shipped copy.
    void WriteShipped(std::string_view text) { std::ofstream(shipped, std::ios::binary) << text; }

    void Frame()
    {
        ASSERT_TRUE(PollUntil([this] { return http.Arrived() == http.Pending(); })) << "a request never finished";
        loop.RunFrame(kFrame);
        // Moved after the frame has run, so a request made in the first frame still carries the
        // wall time from before the start.
        wall.AdvanceSeconds(kFrame);
    }
    void Advance(double seconds)
    {
        // Rounding takes up the error of the division, so 0.5 s is 30 frames and not 29. A failed
        // assertion in Frame returns from Frame alone; checking for it here keeps the loop from
        // waiting for the same stuck request in every later frame.
        for (long i = std::lround(seconds / kFrame); i > 0 && !HasFatalFailure(); --i)
            Frame();
    }

    TempDir folder;
    std::filesystem::path shipped = folder / "GameConfig.json";
    MainThreadDispatcher dispatcher;
    FrameLoop loop;
    RoutineScheduler routines {loop.Clock()};
    ManualWallClock wall;
    std::unique_ptr<KeyValueStore> store = KeyValueStore::InMemory();
    Random random {11};
    Settings settings;
    HttpClient http {dispatcher, {}};
    std::vector<StepHandle> steps;
    Events events;
    ReservedPort port; // held for the whole test: refused until the server starts on it
    ConfigServer server {port.Number()};
};

TEST_F(ConfigLoaderTest, AFirstRequestThatSucceedsFiresBothEventsWithOneRecord)
{
    WriteShipped(Document({{"Shipped", 100}}));
    server.Serve(Document({{"Remote", 100}}, {{"MaxLives", 7}}));
    server.Start();
    auto loader = MakeLoader();
    const std::int64_t startMilliseconds
        = std::chrono::duration_cast<std::chrono::milliseconds>(wall.UtcNow().time_since_epoch()).count();
    Start(*loader, server.UrlFormat());
    Advance(0.5);

    // A remote copy that arrives first also serves as the first load, so both listeners hear of
    // it, loaded before remote, and the shipped copy is not announced.
    EXPECT_EQ(events.heard, (std::vector<std::string> {"loaded:Remote", "remote:Remote"}));
    EXPECT_TRUE(loader->ConfigLoaded());
    EXPECT_TRUE(loader->RemoteLoaded());
    EXPECT_EQ(loader->GetConfig().MaxLives, 7);
    ASSERT_TRUE(GameConfigHelper::IsRemoteConfigLoaded());
    EXPECT_EQ(GameConfigHelper::GetRemoteConfig<IGameConfig>()->getUserLabel(), "Remote");
    EXPECT_EQ(store->GetString("userLabel"), "Remote");
    ASSERT_EQ(server.Queries().size(), 1U);
    EXPECT_EQ(server.Queries()[0], (std::pair<std::string, std::string> {"1.0.0", std::to_string(startMilliseconds)}));

    Advance(10);
    EXPECT_EQ(server.Requests(), 1U) << "the remote copy is final for the run";
    loader.reset();
    EXPECT_FALSE(GameConfigHelper::IsRemoteConfigLoaded()) << "the next game starts with nothing published";
}

TEST_F(ConfigLoaderTest, AnOfflineStartRunsOnTheShippedCopyUntilTheServerAppears)
{
    WriteShipped(Document({{"Shipped", 100}}, {{"MaxLives", 3}}));
    auto loader = MakeLoader();
    LogCapture log;
    Start(*loader, server.UrlFormat());
    Advance(0.2);
    EXPECT_EQ(events.heard, std::vector<std::string> {"loaded:Shipped"});
    EXPECT_EQ(loader->GetConfig().MaxLives, 3);
    EXPECT_FALSE(GameConfigHelper::IsRemoteConfigLoaded()) << "trackers stay off on the shipped copy";

    // The remote copy is asked for again after 1 s, then after 2, 4, 8, 16 and 30 s at most;
    // after the first failure each repeat of it is one line of the log.
    const auto retries = [&] {
        std::size_t count = 0;
        for (const LogCapture::Line& line : log.Lines())
            count += line.message.starts_with("config: the same failure again") ? 1 : 0;
        return count;
    };
    const std::size_t linesBefore = log.Lines().size();
    const std::size_t retriesBefore = retries();
    // Each check falls half a second before or after an attempt. The attempts come at 0, 1, 3, 7,
    // 15, 31 and 61 s, and as the first of them is no repeat, 61.5 s gives six repeats.
    struct Check {
        double time;
        std::size_t retries;
    };
    for (const Check& check : {Check {0.5, 0}, Check {1.5, 1}, Check {2.5, 1}, Check {3.5, 2}, Check {6.5, 2},
             Check {7.5, 3}, Check {14.5, 3}, Check {15.5, 4}, Check {30.5, 4}, Check {31.5, 5}, Check {60.5, 5},
             Check {61.5, 6}}) {
        // The table holds absolute times, so each step advances by what is left: the first one by
        // 0.3 s, as 0.2 s have already passed.
        Advance(check.time - loop.Clock().Time());
        EXPECT_EQ(retries() - retriesBefore, check.retries) << "at " << loop.Clock().Time() << " s";
    }
    EXPECT_EQ(log.Lines().size(), linesBefore + 6) << "nothing else is logged while it fails the same way";

    server.Serve(Document({{"Remote", 100}}, {{"MaxLives", 9}}));
    server.Start();
    // The wait between attempts has reached 30 s, so the next one falls at 91 s; this moves the
    // clock from 61.5 to 92 s.
    Advance(30.5);
    EXPECT_EQ(events.heard, (std::vector<std::string> {"loaded:Shipped", "remote:Remote"}));
    EXPECT_EQ(loader->GetConfig().MaxLives, 9);
    ASSERT_TRUE(GameConfigHelper::IsRemoteConfigLoaded());
    EXPECT_EQ(GameConfigHelper::GetRemoteConfig<IdiomConfig>()->MaxLives, 9);
    EXPECT_TRUE(log.Contains(LogLevel::Info, "Load Config. ReadLocal=False")) << "the attempt that worked is told";
    Advance(5);
    EXPECT_EQ(server.Requests(), 1U);
}

TEST(ConfigLoaderFailures, AttemptsThatDifferOnlyInTheirUrlOrTimingFailTheSameWay)
{
    using Loader = ConfigManager<IdiomConfig>;
    const std::string first = "http://h/c.json?t=1";
    const std::string second = "http://h/c.json?t=2";
    // Puts each text before its own URL, so the two differ in their time stamp as real attempts
    // do. The failure kind has to drop that and the durations, yet keep numbers that matter: 300
    // and 301 milliseconds are alike, status 404 and 500 are not.
    const auto same = [&](const std::string& a, const std::string& b) {
        return Loader::FailureKind(a + first, first) == Loader::FailureKind(b + second, second);
    };
    EXPECT_TRUE(same("GET ", "GET "));
    EXPECT_TRUE(same("Failed to connect after 0 ms: refused ", "Failed to connect after 2 ms: refused "));
    EXPECT_TRUE(same("Operation timed out after 300 milliseconds ", "Operation timed out after 301 milliseconds "));
    EXPECT_FALSE(same("HTTP status 404 ", "HTTP status 500 "));
    EXPECT_FALSE(same("Failed to connect after 0 ms: refused ", "Failed to connect after 0 ms: reset "));
}

TEST_F(ConfigLoaderTest, ADifferentFailureIsLoggedInFull)
{
    WriteShipped(Document({{"Shipped", 100}}));
    auto loader = MakeLoader();
    Start(*loader, server.UrlFormat());
    Advance(0.2);
    // So far the failure was a refused connection. The attempt at 1 s now gets a reply that cannot
    // be parsed, a new kind of failure that is logged in full, while the attempt at 3 s repeats it
    // and leaves a single warning.
    server.Serve("not a document");
    server.Start();
    LogCapture log;
    Advance(1);
    EXPECT_TRUE(log.Contains(LogLevel::Info, "Load Config. ReadLocal=False"));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "readLocal:False"));
    LogCapture again;
    Advance(2.3);
    ASSERT_EQ(again.Lines().size(), 1U) << "the same bad document a second time";
    EXPECT_EQ(again.Lines()[0].level, LogLevel::Warning);
}

TEST_F(ConfigLoaderTest, ABadRemoteDocumentIsAFailedAttemptThatIsRetried)
{
    struct Case {
        const char* name;
        std::string body;
        int status;
        // True where a reply came in but no record could be read from it, which the fail listener
        // hears before the shipped copy is loaded. An empty reply or an error status leads to the
        // shipped copy without that call, even if the error page carries a good document.
        bool parseFailure;
    };
    for (const Case& c : {Case {"portal page", "<html><body>Sign in to the Wi-Fi</body></html>", 200, true},
             Case {"no records", R"({"configs": []})", 200, true}, Case {"not an object", "[1, 2, 3]", 200, true},
             Case {"empty reply", "", 200, false},
             Case {"error page with a document", Document({{"Remote", 100}}), 500, false}}) {
        SCOPED_TRACE(c.name);
        events = Events {};
        WriteShipped(Document({{"Shipped", 100}}));
        server.Serve(c.body, c.status);
        server.Start();
        auto loader = MakeLoader();
        Start(*loader, server.UrlFormat());
        Advance(0.2);
        EXPECT_EQ(events.heard.at(0), c.parseFailure ? "failed" : "loaded:Shipped");
        EXPECT_EQ(events.Count("loaded:Shipped"), 1);
        EXPECT_FALSE(loader->RemoteLoaded());
        EXPECT_FALSE(GameConfigHelper::IsRemoteConfigLoaded());

        // At 3.2 s after the start the attempts at 0, 1 and 3 s have been made. The further 4.5 s
        // take in the one at 7 s, which gets the good document.
        Advance(3);
        EXPECT_GE(server.Requests(), 3U) << "the remote copy keeps being asked for";
        server.Serve(Document({{"Remote", 100}}));
        Advance(4.5);
        EXPECT_EQ(events.heard.back(), "remote:Remote");
        EXPECT_EQ(events.Count("remote:Remote"), 1);

        const auto queries = server.Queries();
        for (std::size_t i = 1; i < queries.size(); ++i) {
            EXPECT_EQ(queries[i].first, "1.0.0");
            EXPECT_GT(std::stoll(queries[i].second), std::stoll(queries[i - 1].second)) << "a new URL each attempt";
        }
        // The loader goes first, so it cannot ask a server that is being stopped. Forgetting the
        // requests lets the next case count from zero and compare only its own times.
        loader.reset();
        server.Stop();
        server.ForgetRequests();
    }
}

TEST_F(ConfigLoaderTest, ADocumentThatNeverAnswersTimesOutIntoTheShippedCopy)
{
    WriteShipped(Document({{"Shipped", 100}}));
    server.HoldRequests();
    server.Start();
    // This is 0.3 s of real time. The frame waits it out while the manual clock stands still, so
    // the time-out uses up none of the 0.1 s advanced below.
    auto loader = MakeLoader(0.3);
    LogCapture log;
    Start(*loader, server.UrlFormat());
    Advance(0.1);
    EXPECT_EQ(events.heard, std::vector<std::string> {"loaded:Shipped"});
    EXPECT_TRUE(log.Contains(LogLevel::Error, "timed out"));

    server.Serve(Document({{"Remote", 100}}));
    Advance(1.5);
    EXPECT_EQ(events.heard, (std::vector<std::string> {"loaded:Shipped", "remote:Remote"}));
}

TEST_F(ConfigLoaderTest, ABadShippedCopyStartsTheGameOnTheRecordDefaults)
{
    // The text breaks off before a value, so the copy exists but cannot be parsed. The loader
    // reports a failure and then loads a record of defaults labelled UserA, whereas with no
    // shipped file at all it reports the failure and loads nothing.
    WriteShipped("{ \"configs\": [ { \"MaxLives\": ");
    auto loader = MakeLoader();
    LogCapture log;
    Start(*loader, server.UrlFormat());
    Advance(0.2);
    EXPECT_EQ(events.heard, (std::vector<std::string> {"failed", "loaded:UserA"}));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "the shipped copy"));
    const IdiomConfig inForce = loader->GetConfig();
    EXPECT_TRUE(inForce.Release);
    EXPECT_EQ(inForce.MaxLives, 5);

    server.Serve(Document({{"Remote", 100}}));
    server.Start();
    Advance(1.5);
    EXPECT_EQ(events.heard.back(), "remote:Remote");
}

TEST_F(ConfigLoaderTest, WithoutAnyCopyItFailsWithGrowingWaitsUntilTheServerAnswers)
{
    auto loader = MakeLoader();
    Start(*loader, server.UrlFormat());
    Advance(0.2);
    EXPECT_EQ(events.heard, std::vector<std::string> {"failed"});
    EXPECT_FALSE(loader->ConfigLoaded());
    EXPECT_EQ(loader->GetConfig().labelRatio, 100) << "defaults while nothing is loaded";
    // Attempts at 0, 1, 3 and 7 s.
    struct Check {
        double time;
        long failed;
    };
    for (const Check& check : {Check {0.5, 1}, Check {1.5, 2}, Check {2.5, 2}, Check {3.5, 3}, Check {6.5, 3}, Check {7.5, 4}}) {
        Advance(check.time - loop.Clock().Time());
        EXPECT_EQ(events.Count("failed"), check.failed) << "at " << loop.Clock().Time() << " s";
    }

    server.Serve(Document({{"Remote", 100}}));
    server.Start();
    // Moves the clock from 7.5 to 16 s, past the attempt due at 15 s. That first success fires
    // both events, as nothing was loaded before it.
    Advance(8.5);
    EXPECT_EQ(events.heard, (std::vector<std::string> {"failed", "failed", "failed", "failed", "loaded:Remote", "remote:Remote"}));
}

TEST_F(ConfigLoaderTest, AListenerThatFailsIsLoggedAndTheSequenceGoesOn)
{
    server.Serve(Document({{"Remote", 100}}));
    server.Start();
    auto loader = MakeLoader();
    // Subscribed before the start and kept in a variable, so it is in place when the config loads.
    // Its exception must stop neither the other listeners, which still hear both events, nor the
    // publishing of the remote record.
    Subscription failing = loader->SubscribeConfigLoaded([](const IdiomConfig&) { throw std::runtime_error("boom"); });
    LogCapture log;
    Start(*loader, server.UrlFormat());
    Advance(0.5);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "boom"));
    EXPECT_EQ(events.heard, (std::vector<std::string> {"loaded:Remote", "remote:Remote"}));
    EXPECT_TRUE(GameConfigHelper::IsRemoteConfigLoaded());
}

TEST_F(ConfigLoaderTest, TheStoredBucketLastsAcrossLaunchesWhileTheDocumentHasIt)
{
    // Ratios of 0 and 100 make every draw certain, so another label can only come from the store,
    // which belongs to the fixture and outlives each launch's loader. A stored label is kept even
    // at ratio 0, as the second launch shows.
    struct Launch {
        std::vector<std::pair<std::string, int>> buckets;
        const char* expected;
    };
    // The first launch can only draw B; the second would draw A but keeps B; the third has
    // no B any more and draws again.
    for (const Launch& launch : {Launch {{{"A", 0}, {"B", 100}}, "B"}, Launch {{{"A", 100}, {"B", 0}}, "B"},
             Launch {{{"A", 100}, {"C", 0}}, "A"}}) {
        SCOPED_TRACE(launch.expected);
        server.Serve(Document(launch.buckets));
        server.Start();
        auto loader = MakeLoader();
        Start(*loader, server.UrlFormat());
        Advance(0.5);
        EXPECT_EQ(loader->GetConfig().userLabel, launch.expected);
        EXPECT_EQ(store->GetString("userLabel"), launch.expected);
        loader.reset();
        server.Stop();
    }
}

TEST_F(ConfigLoaderTest, SecretsAreMaskedInTheLoggedDocument)
{
    server.Serve(Document({{"Remote", 100}}, nlohmann::json::parse(R"({"adConfigs": [{"adID": "uparpu", "appKey": "s3cr3t-remote"}]})")));
    server.Start();
    auto loader = MakeLoader();
    LogCapture log;
    Start(*loader, server.UrlFormat());
    Advance(0.5);
    // The record in force keeps the true key and only the logged text is masked. All lines since
    // the start are searched for a part of the key, so it would be found in any other message too.
    ASSERT_EQ(loader->GetConfig().adConfigs.at(0).appKey, "s3cr3t-remote");
    EXPECT_TRUE(log.Contains(LogLevel::Info, R"("appKey":"***")"));
    for (const LogCapture::Line& line : log.Lines())
        EXPECT_EQ(line.message.find("s3cr3t"), std::string::npos) << line.message;
}

/// An external loader that hands back the document the test gives it.
class FixedLoader final : public ThirdPartyConfigLoader {
public:
    explicit FixedLoader(std::string document)
        : document(std::move(document))
    {
    }
    std::string getConfig() override { return document; }
    // Keeps what it was given for the test to compare, then waits out the whole time allowed. The
    // replacement is not returned here; getConfig hands it over.
    Routine loadConfig(std::string defaultConfig, float timeout) override
    {
        received = std::move(defaultConfig);
        receivedTimeout = timeout;
        co_await Wait(timeout);
    }

    std::string document;
    std::string received;
    float receivedTimeout = 0;
};

TEST_F(ConfigLoaderTest, AnExternalLoaderReplacesTheDocumentOnlyWithRecords)
{
    const std::string served = Document({{"Remote", 100}}, nlohmann::json::object(),
        {{"enableConfigLoader", true}, {"configLoaderTimeout", 0.5}});
    for (const auto& [replacement, expected] : {std::pair<std::string, std::string> {Document({{"External", 100}}), "External"},
             std::pair<std::string, std::string> {R"({"configs": []})", "Remote"},
             std::pair<std::string, std::string> {"", "Remote"}}) {
        SCOPED_TRACE(expected + " from \"" + replacement + "\"");
        server.Serve(served);
        server.Start();
        FixedLoader external(replacement);
        auto loader = MakeLoader();
        // The listeners are null, which the loader accepts, and the result is read from the record
        // instead. Advancing 1 s leaves room for the 0.5 s the external loader waits.
        loader->Init(server.UrlFormat(), nullptr, nullptr, &external, nullptr);
        Advance(1);
        EXPECT_EQ(loader->GetConfig().userLabel, expected);
        EXPECT_EQ(external.received, served);
        EXPECT_FLOAT_EQ(external.receivedTimeout, 0.5F);
        loader.reset();
        server.Stop();
    }
}

// A record type other than the one loaded. Asking for the published record as this type gives null
// and an error naming the type, while asking through the shared interface succeeds.
struct OtherRecord final : DefaultGameConfig {};

TEST_F(ConfigLoaderTest, BeforeAnyLoadReadersSeeTheDefaults)
{
    auto loader = MakeLoader();
    const IdiomConfig defaults = loader->GetConfig();
    EXPECT_TRUE(defaults.Release);
    EXPECT_FLOAT_EQ(defaults.musicVolume, 0.75F);
    EXPECT_EQ(defaults.cpThresholdLevelIntervalMax, 3);
    EXPECT_EQ(defaults.adLoadInterval, 4);
    EXPECT_EQ(GameConfigHelper::GetRemoteConfig<IGameConfig>(), nullptr);

    server.Serve(Document({{"Remote", 100}}));
    server.Start();
    Start(*loader, server.UrlFormat());
    Advance(0.5);
    LogCapture log;
    EXPECT_NE(GameConfigHelper::GetRemoteConfig<IGameConfig>(), nullptr);
    EXPECT_EQ(GameConfigHelper::GetRemoteConfig<OtherRecord>(), nullptr);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "OtherRecord"));
}

} // namespace
