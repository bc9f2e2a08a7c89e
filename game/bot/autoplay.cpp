#include "game/bot/autoplay.h"

#include "engine/runtime/game_time_hold.h"
#include "engine/runtime/driven_host.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/net/http_client.h"
#include "engine/runtime/engine.h"
#include "engine/storage/key_value_store.h"
#include "engine/platform/mediation_sdk.h"
#include "game/ads/ad_bubble_manager.h"
#include "game/ads/ad_panels.h"
#include "game/ads/puzzle_ad_manager.h"
#include "game/shell/coins_system.h"
#include "game/net/game_net_work_manager.h"
#include "game/redpacket/red_envelope_manager.h"
#include "game/redpacket/red_envelope_screens.h"
#include "game/root/game.h"
#include "game/shell/game_server_watch.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/lives_system.h"
#include "game/shell/main.h"
#include "game/shell/scenes_manager.h"
#include "game/shell/ui_manager.h"
#include "game/song/song_manager.h"
#include "game/song/sound_item.h"
#include "engine/scene/scroll_flow.h"
#include "engine/scene/pointer_input.h"
#include "game/side/side_features.h"
#include "game/side/song_home_manager.h"
#include "game/side/wheel_window.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <thread>

namespace {

using SteadyClock = std::chrono::steady_clock;

// The player the bot plays: mostly right, sometimes changing its mind, now and then asking
// for a hint, and taking a moment before each answer and on the result window.
constexpr double kRightAnswerChance = 0.8;
constexpr double kChangeMindChance = 0.25;
constexpr double kHintChance = 0.3;
constexpr double kThinkSeconds = 1.0;
constexpr double kSecondThoughtSeconds = 1.5;
constexpr double kReadSeconds = 1.0;
constexpr double kWindowSettleSeconds = UIManager::kScaleInSeconds + 0.1;
// Now and then it taps the ad bubble, and then as often watches the video as it takes the plain offer.
constexpr double kBubbleTapChance = 0.5;
constexpr double kBubbleVideoChance = 0.5;
// Ads it watches to the end and then taps the close button, but now and then it leaves one a few
// seconds in with the phone's back gesture, before the close button is there.
constexpr double kEarlyCloseChance = 0.25;
constexpr double kEarlyCloseSeconds = 2.0;
// Game time an ad may stay on screen before the run counts as stuck: the longest countdown and
// some.
constexpr double kAdSeconds = 60;
// Game time one step may take before the run counts as stuck; waiting for a life to refill
// takes the longest.
constexpr double kStepSeconds = 30;
constexpr double kLifeWaitSeconds = 900;
// Real time the game may wait on one request, download or decode before a fast run lets
// game time go on regardless (every transfer has a time-out of its own well below it).
constexpr std::chrono::seconds kOutstandingSeconds {60};
// In a fast run, real time a step may still take once its game time is used up: a peer that
// comes up late is waited for with game time slowed to this pace (a frame each millisecond,
// about 16 times real time), so the game's retries meet it within seconds without spinning.
constexpr double kLateStepSeconds = 20;
constexpr std::chrono::milliseconds kLateFramePause {1};

constexpr std::string_view kPrivacyToggle = "Panels/Home/PrivacyPolicy";
constexpr std::string_view kPlayButton = "Panels/Home/Play";
constexpr std::string_view kStartButton = "Panels/MainScene/HomePanel/startFillGame";
constexpr std::string_view kNextButton = "Windows/GameWinWindow/WindowContent/Next";
constexpr std::string_view kWheelButton = "Panels/MainScene/HomePanel/WheelButton";
constexpr std::string_view kResultWheelButton = "Windows/GameWinWindow/WindowContent/WheelButton";
constexpr std::string_view kWheelSpinButton = "Windows/WheelWindow/WindowContent/SpinBtn";
constexpr std::string_view kWheelCloseButton = "Windows/WheelWindow/WindowContent/CloseBtn";
// A spin that has not started this long after the tap (no video to pay with) is given up.
constexpr double kSpinStartSeconds = 3;
// The carousel is dragged by this much, a little more than one place, over this time.
constexpr float kCarouselDrag = -230;
constexpr double kCarouselDragSeconds = 0.4;
constexpr std::string_view kLivesGoldButton = "Windows/BuyLivesWindow/WindowContent/GoldRecover";
constexpr std::string_view kLivesCloseButton = "Windows/BuyLivesWindow/WindowContent/CloseBtn";
constexpr std::string_view kLivesVideoButton = "Windows/BuyLivesWindow/WindowContent/ADRecover";
constexpr std::string_view kPropsGoldButton = "Windows/BuyPropsWindow/WindowContent/goldBuyBtn";
constexpr std::string_view kPropsCloseButton = "Windows/BuyPropsWindow/WindowContent/CloseBtn";
constexpr std::string_view kRedPacketLayer = "TopBar/RedEnvelope/";
// Game time the bot gives an open tap to bring the credit before it takes the popup as one
// that waits for a video.
constexpr double kCreditWaitSeconds = 3;
constexpr std::string_view kBubble = "Panels/MainScene/PictureScene/AdBubble/ADBubble";
constexpr std::string_view kBubbleVideoButton = "Windows/AdBubbleWindow/WindowContent/AdBtn";
constexpr std::string_view kBubbleCloseButton = "Windows/AdBubbleWindow/WindowContent/CloseBtn";

long long PeakResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atoll(line.c_str() + 6);
    }
    return 0;
}

/// A node's path from the scene root, as taps name it.
std::string PathOf(const Node& node)
{
    std::string path = node.Name();
    for (const Node* parent = node.Parent(); parent && parent->Parent(); parent = parent->Parent())
        path = parent->Name() + "/" + path;
    return path;
}

/// Times of frames in microseconds, counted in buckets 1% apart, so a run of any length holds
/// a few kilobytes for its percentiles (a long soak would otherwise watch the bot's own samples
/// grow by 24 bytes a frame).
class TimeHistogram {
public:
    void Add(double micros)
    {
        const double clamped = std::clamp(micros, kLowest, kHighest);
        ++counts[static_cast<std::size_t>(std::log(clamped / kLowest) / std::log(kStep))];
        ++total;
    }
    /// The value below which `fraction` of the times lie, to 1%; 0 without any.
    [[nodiscard]] double Percentile(double fraction) const
    {
        if (total == 0)
            return 0;
        const auto wanted = static_cast<std::uint64_t>(fraction * static_cast<double>(total - 1) + 0.5);
        std::uint64_t seen = 0;
        for (std::size_t bucket = 0; bucket < counts.size(); ++bucket) {
            seen += counts[bucket];
            if (seen > wanted)
                return kLowest * std::pow(kStep, static_cast<double>(bucket) + 0.5);
        }
        return kHighest;
    }

private:
    static constexpr double kLowest = 0.01;
    static constexpr double kHighest = 1e7;
    static constexpr double kStep = 1.01;
    // log(kHighest / kLowest) / log(kStep) buckets, and one for kHighest itself.
    std::array<std::uint64_t, 2084> counts {};
    std::uint64_t total = 0;
};

class Bot {
public:
    Bot(DrivenHost& host, Game& game, std::uint64_t seed, bool fast, std::function<bool()> holdTaps,
        CategoryChange categoryChange)
        : categoryTried(categoryChange == CategoryChange::Never)
        , host(host)
        , game(game)
        , songs(game.Songs())
        , random(seed ^ 0x5EEDB07ULL)
        , fast(fast)
        , holdTaps(std::move(holdTaps))
        , nextFrame(SteadyClock::now())
    {
    }

    Result<AutoplaySummary> Play(int levels)
    {
        KeyValueStore& store = game.GetEngine().Store();
        const int levelAtStart = store.GetInt("num_Level_Id");
        if (Result<void> launched = Launch(); !launched)
            return launched.GetError();
        categorySeen = game.GetMain().currentSongType;
        while (songs.RightAnswers() + songs.WrongAnswers() < levels) {
            if (Result<void> played = PlayLevel(); !played)
                return played.GetError();
            if (!adFailure.empty())
                return Error {adFailure};
        }
        AutoplaySummary summary;
        summary.levels_played = songs.RightAnswers() + songs.WrongAnswers();
        summary.levels_passed = store.GetInt("num_Level_Id") - levelAtStart;
        summary.wrong_answers = songs.WrongAnswers();
        summary.final_level = game.GetMain().reallevelId;
        summary.coins = store.GetInt("num_coins");
        summary.lives = store.GetInt("num_lives");
        summary.hints_left = store.GetInt(game.Constants().TipsKey);
        summary.ads_shown = adsShown;
        summary.rewards_granted = game.AdPolicy().RewardsGranted();
        summary.ad_coins = adCoins;
        summary.rewarded_full_views = fullRewardedViews;
        summary.early_closes = earlyCloses;
        summary.level_end_ads = levelEndAds;
        summary.frames = frames;
        NoteCategory();
        summary.wheel_spins = wheelSpins;
        summary.wheel_coins = wheelCoins;
        summary.category_changes = categoryChanges;
        summary.frame_us_median = levelFrameMicros.Percentile(0.5);
        summary.frame_us_p99 = levelFrameMicros.Percentile(0.99);
        summary.logic_us_median = levelLogicMicros.Percentile(0.5);
        summary.logic_us_p99 = levelLogicMicros.Percentile(0.99);
        summary.mix_us_median = levelMixMicros.Percentile(0.5);
        summary.mix_us_p99 = levelMixMicros.Percentile(0.99);
        summary.peak_rss_kb = PeakResidentKilobytes();
        RedEnvelopeManager& redPackets = game.RedPackets();
        summary.red_packets_opened = redPackets.CreditsReceived();
        summary.cash_fen = redPackets.GetPlayerMoney();
        return summary;
    }

private:
    void Frame(double seconds = DrivenHost::kFrameSeconds)
    {
        if (!watching && AdOnScreen())
            WatchAd();
        if (fast && seconds > 0)
            HoldWhileOutstanding();
        RunFrame(seconds);
    }

    [[nodiscard]] bool AdOnScreen() const { return game.Mediation().Showing().has_value(); }

    /// Frames while the ad is on screen and the condition does not hold yet; false when the game
    /// time for an ad ran out.
    bool RunWhileAd(const std::function<bool()>& done, double seconds = kAdSeconds)
    {
        const auto count = static_cast<long>(std::lround(seconds / DrivenHost::kFrameSeconds));
        for (long i = 0; AdOnScreen() && !done(); ++i) {
            if (i >= count)
                return false;
            if (fast)
                HoldWhileOutstanding();
            RunFrame(DrivenHost::kFrameSeconds);
        }
        return true;
    }

    /// A full-screen ad came up: watched to its close button and closed there, or now and then
    /// left early; a splash goes by itself.
    void WatchAd()
    {
        watching = true;
        const MediationSdk::FullScreen ad = *game.Mediation().Showing();
        ++adsShown;
        const bool early = ad.kind != MediationSdk::Kind::Splash && random.Chance(kEarlyCloseChance);
        if (ad.kind == MediationSdk::Kind::Splash) {
            if (!RunWhileAd([] { return false; }))
                adFailure = "autoplay: a splash ad stayed on screen";
        } else if (early) {
            RunWhileAd([] { return false; }, kEarlyCloseSeconds);
            if (AdOnScreen()) {
                ++earlyCloses;
                game.Mediation().CloseFullScreen();
            }
        } else {
            const auto closeButton = [this] { return game.AdsLayer().FindInDescendants(AdPanels::kClose); };
            const auto closable = [&] {
                const Node* close = closeButton();
                return game.Mediation().Showing()->closable && close && close->ActiveInHierarchy();
            };
            if (!RunWhileAd(closable))
                adFailure = "autoplay: an ad's close button never came";
            else if (AdOnScreen()) {
                if (Result<void> tap = host.Tap(PathOf(*closeButton())); !tap)
                    adFailure = fmt::format("autoplay: the ad's close button: {}", tap.GetError().message);
                else if (ad.kind == MediationSdk::Kind::RewardedVideo)
                    ++fullRewardedViews;
            }
        }
        if (!adFailure.empty())
            game.Mediation().CloseFullScreen();
        RunWhileAd([] { return false; });
        // The rewarded close reaches the game through the main-thread queue.
        RunFrame(DrivenHost::kFrameSeconds);
        watching = false;
    }

    void RunFrame(double seconds)
    {
        const bool inLevel = seconds > 0 && game.Scenes().LevelPanelOpen();
        const auto mixedBefore = host.MixingTime();
        const auto begun = SteadyClock::now();
        host.Frame(seconds);
        const auto ended = SteadyClock::now();
        ++frames;
        if (inLevel) {
            const double total = std::chrono::duration<double, std::micro>(ended - begun).count();
            const double mixing
                = std::chrono::duration<double, std::micro>(host.MixingTime() - mixedBefore).count();
            levelFrameMicros.Add(total);
            levelMixMicros.Add(mixing);
            levelLogicMicros.Add(std::max(0.0, total - mixing));
        }
        if (firstSampleWatch && songs.Audio().IsPlaying() && songs.Audio().Time() > 0) {
            firstSampleWatch = false;
            Log::Info("autoplay: level {}: {:.2f} ms from the tap to the song's first sample", songs.CurrentLevel(),
                std::chrono::duration<double, std::milli>(ended - tapMoment).count());
        }
        if (!fast && seconds > 0) {
            nextFrame += std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
            std::this_thread::sleep_until(nextFrame);
        }
    }

    void HoldWhileOutstanding()
    {
        const bool ranOut = hold.Hold([this] {
            RunFrame(0);
            return true;
        });
        if (ranOut)
            Log::Warning("autoplay: still waiting on the network or the decoder after {} s; game time goes on",
                kOutstandingSeconds.count());
    }

    void RunFor(double seconds)
    {
        const auto count = static_cast<long>(std::lround(seconds / DrivenHost::kFrameSeconds));
        for (long i = 0; i < count; ++i)
            Frame();
    }

    Result<void> RunUntil(const std::function<bool()>& condition, std::string_view what, double seconds = kStepSeconds)
    {
        const auto count = static_cast<long>(std::lround(seconds / DrivenHost::kFrameSeconds));
        std::optional<SteadyClock::time_point> lateDeadline;
        for (long i = 0; !condition(); ++i) {
            Frame();
            if (i < count)
                continue;
            if (!fast)
                return Error {fmt::format("autoplay: {} did not happen within {} s of game time", what, seconds)};
            // Game time alone does not bring up a peer that is late: go on, more slowly.
            if (!lateDeadline)
                lateDeadline = SteadyClock::now() + std::chrono::seconds(static_cast<int>(kLateStepSeconds));
            if (SteadyClock::now() > *lateDeadline)
                return Error {fmt::format("autoplay: {} did not happen within {} s of game time and {} s of real time",
                    what, seconds, kLateStepSeconds)};
            std::this_thread::sleep_for(kLateFramePause);
        }
        return {};
    }

    /// Taps the node once a player could: it may still be covered (a loading screen) or not
    /// there yet.
    Result<void> TapWhenPossible(std::string_view path)
    {
        if (holdTaps) {
            if (Result<void> drawn = RunUntil([this] { return !holdTaps(); }, "the picture of the screen"); !drawn)
                return drawn;
        }
        std::string reason;
        const auto tapped = [&] {
            Result<void> tap = host.Tap(path);
            if (!tap)
                reason = tap.GetError().message;
            return tap.Ok();
        };
        if (Result<void> done = RunUntil(tapped, fmt::format("a tap on {}", path)); !done)
            return Error {fmt::format("{} ({})", done.GetError().message, reason)};
        tapMoment = SteadyClock::now();
        Frame();
        return {};
    }

    [[nodiscard]] bool Shown(WindowType type) const { return game.Windows().IsShown(type); }

    Result<void> Launch()
    {
        game.Start();
        ScenesManager& scenes = game.Scenes();
        if (Result<void> home = RunUntil([&] { return scenes.ActiveScene() == ScenesManager::kHomeScene; }, "the launch scene"); !home)
            return home;
        if (Result<void> tap = TapWhenPossible(kPrivacyToggle); !tap)
            return tap;
        if (Result<void> tap = TapWhenPossible(kPlayButton); !tap)
            return tap;
        Result<void> entered = RunUntil(
            [&] { return scenes.ActiveScene() == ScenesManager::kMainScene || !scenes.MainSceneFailure().empty(); },
            "the main scene");
        if (entered && !scenes.MainSceneFailure().empty())
            return Error {fmt::format("autoplay: the main scene cannot be built: {}", scenes.MainSceneFailure())};
        return entered;
    }

    Result<void> OpenLevel()
    {
        while (!game.Scenes().LevelPanelOpen()) {
            if (Result<void> tap = TapWhenPossible(kStartButton); !tap) {
                if (const GameServerWatch& server = game.ServerWatch(); server.Unreachable())
                    return Error {fmt::format("{}; the game server {} could not be reached ({} retries)",
                        tap.GetError().message, game.GameServer().Url(), server.Retries())};
                return tap;
            }
            firstSampleWatch = true;
            if (Shown(WindowType::BuyLivesWindow)) {
                if (Result<void> bought = BuyLives(); !bought)
                    return bought;
            }
        }
        return {};
    }

    Result<void> WaitForSong() { return RunUntil([this] { return songs.Audio().IsPlaying(); }, "the level's song"); }

    Result<void> BuyLives()
    {
        RunFor(kWindowSettleSeconds);
        const bool affordable = game.Coins().Coins() >= game.Constants().livesRefillCost;
        if (!affordable) {
            // A video refills them for free; without one (or left early) it waits for a life.
            if (Result<void> tap = TapWhenPossible(kLivesVideoButton); !tap)
                return tap;
            RunFor(kWindowSettleSeconds);
        }
        if (Shown(WindowType::BuyLivesWindow)) {
            if (Result<void> tap = TapWhenPossible(affordable ? kLivesGoldButton : kLivesCloseButton); !tap)
                return tap;
        }
        if (Result<void> closed = RunUntil([this] { return !Shown(WindowType::BuyLivesWindow); }, "the buy-lives window closing"); !closed)
            return closed;
        return RunUntil([this] { return game.Lives().Lives() > 0; }, "a life", kLifeWaitSeconds);
    }

    Result<void> BuyProps()
    {
        RunFor(kWindowSettleSeconds);
        // Coins for a refill of lives are kept back.
        const GameplayConstants& constants = game.Constants();
        const bool affordable = game.Coins().Coins() >= constants.TipsPropsCost + constants.livesRefillCost;
        if (Result<void> tap = TapWhenPossible(affordable ? kPropsGoldButton : kPropsCloseButton); !tap)
            return tap;
        return RunUntil([this] { return !Shown(WindowType::BuyPropsWindow); }, "the buy-props window closing");
    }

    /// Sometimes taps the drifting bubble, and then watches its video or takes the plain offer.
    Result<void> MaybeTapBubble()
    {
        if (!game.AdBubbles().Visible() || !random.Chance(kBubbleTapChance))
            return {};
        const int coinsBefore = game.Coins().Coins();
        if (Result<void> tap = TapWhenPossible(kBubble); !tap)
            return tap;
        if (Result<void> shown = RunUntil([this] { return Shown(WindowType::AdBubbleWindow); }, "the bubble's window"); !shown)
            return shown;
        RunFor(kWindowSettleSeconds);
        if (random.Chance(kBubbleVideoChance)) {
            if (Result<void> tap = TapWhenPossible(kBubbleVideoButton); !tap)
                return tap;
            RunFor(kWindowSettleSeconds);
        }
        // No video to watch, or the window is still closing: the plain offer.
        if (Shown(WindowType::AdBubbleWindow)) {
            if (Result<void> tap = TapWhenPossible(kBubbleCloseButton); !tap)
                return tap;
        }
        Result<void> closed = RunUntil([this] { return !Shown(WindowType::AdBubbleWindow); }, "the bubble's window closing");
        adCoins += game.Coins().Coins() - coinsBefore;
        return closed;
    }

    Result<void> UseHint()
    {
        Node* view = songs.View();
        if (!view)
            return Error {"autoplay: the level has no screen"};
        const std::string hint = PathOf(*view) + "/HintBtn";
        for (int attempt = 0; attempt < 2 && !songs.HintUsed(); ++attempt) {
            if (Result<void> tap = TapWhenPossible(hint); !tap)
                return tap;
            if (!Shown(WindowType::BuyPropsWindow))
                break;
            if (Result<void> bought = BuyProps(); !bought)
                return bought;
        }
        return {};
    }

    /// Answers the bot may pick: present and not taken away by the hint.
    [[nodiscard]] std::vector<int> WrongAnswers() const
    {
        std::vector<int> wrong;
        for (std::size_t i = 0; i < songs.ItemCount(); ++i) {
            const SoundItem& item = songs.Item(i);
            if (item.Id() >= 0 && item.Id() != songs.CurrentAnswer() && item.Tappable())
                wrong.push_back(item.Id());
        }
        return wrong;
    }

    Result<void> TapAnswer(int id)
    {
        const std::string path = PathOf(*songs.Item(static_cast<std::size_t>(id)).RootNode());
        for (;;) {
            if (Result<void> tap = TapWhenPossible(path); !tap)
                return tap;
            if (!Shown(WindowType::BuyLivesWindow))
                return {};
            if (Result<void> bought = BuyLives(); !bought)
                return bought;
        }
    }

    [[nodiscard]] RedEnvelopeScreens* RedScreens() const { return game.RedPackets().Screens(); }
    [[nodiscard]] bool RedPacketPopupUp() const
    {
        const RedEnvelopeScreens* screens = RedScreens();
        return screens && (screens->WaitOpenUp() || screens->HaveOpenUp());
    }

    /// Waits for the condition, dealing on the way with the red-packet popups that come up.
    Result<void> RunUntilPastRedPackets(const std::function<bool()>& condition, std::string_view what)
    {
        for (;;) {
            if (Result<void> done = RunUntil([&] { return condition() || RedPacketPopupUp(); }, what); !done)
                return done;
            if (!RedPacketPopupUp())
                return {};
            if (Result<void> handled = HandleRedPacket(); !handled)
                return handled;
        }
    }

    /// Opens the red packet on offer and closes the credited popup; a red packet whose open
    /// needs a video that cannot be shown is closed unopened.
    Result<void> HandleRedPacket()
    {
        RunFor(kWindowSettleSeconds);
        const std::string layer(kRedPacketLayer);
        if (RedScreens()->WaitOpenUp()) {
            const int credits = game.RedPackets().CreditsReceived();
            if (Result<void> tap = TapWhenPossible(layer + std::string(RedEnvelopeScreens::kWaitOpenButton)); !tap)
                return tap;
            const long frames = std::lround(kCreditWaitSeconds / DrivenHost::kFrameSeconds);
            for (long i = 0; i < frames && game.RedPackets().CreditsReceived() == credits; ++i)
                Frame();
            if (game.RedPackets().CreditsReceived() == credits && RedScreens()->WaitOpenUp()) {
                if (Result<void> tap = TapWhenPossible(layer + std::string(RedEnvelopeScreens::kWaitOpenClose)); !tap)
                    return tap;
            }
        }
        if (RedScreens()->HaveOpenUp()) {
            RunFor(kReadSeconds);
            if (Result<void> tap = TapWhenPossible(layer + std::string(RedEnvelopeScreens::kHaveOpenClose)); !tap)
                return tap;
        }
        return RunUntil([this] { return !RedPacketPopupUp(); }, "the red-packet popup closing");
    }

    /// Counts a change of the category in force since the last look.
    void NoteCategory()
    {
        if (game.GetMain().currentSongType != categorySeen) {
            categorySeen = game.GetMain().currentSongType;
            ++categoryChanges;
        }
    }

    /// On the home panel: once a run, drag the next category of the carousel to the middle,
    /// as a player would, for the next level.
    Result<void> ChangeCategoryOnce()
    {
        if (categoryTried)
            return {};
        categoryTried = true;
        SongHomeManager* homes = game.Side().Homes();
        Node* carousel = homes ? homes->Root() : nullptr;
        if (!carousel || !carousel->ActiveInHierarchy())
            return {};
        if (holdTaps) {
            if (Result<void> drawn = RunUntil([this] { return !holdTaps(); }, "the picture of the screen"); !drawn)
                return drawn;
        }
        PointerInput& pointer = game.GetEngine().Pointer();
        const Vec2 from = carousel->WorldCenter();
        // Once nothing covers it (the loading screen goes after the login).
        const auto reachable = [this, carousel, from] {
            for (const Node* hit = game.GetEngine().GetScene().HitTest(from); hit; hit = hit->Parent()) {
                if (hit == carousel)
                    return true;
            }
            return false;
        };
        if (Result<void> uncovered = RunUntil(reachable, "the carousel uncovered"); !uncovered)
            return uncovered;
        const auto steps = static_cast<int>(std::lround(kCarouselDragSeconds / DrivenHost::kFrameSeconds));
        pointer.Down(from);
        for (int i = 1; i <= steps; ++i) {
            pointer.Move({from.x + kCarouselDrag * static_cast<float>(i) / static_cast<float>(steps), from.y});
            Frame();
        }
        pointer.Up({from.x + kCarouselDrag, from.y});
        return RunUntil([homes] { return !homes->Flow().Snapping(); }, "the carousel settling");
    }

    /// From the wheel button at `path` (the home panel's or the result window's): spins the
    /// lucky wheel while spins are left, each paid with a video; gives up for the run once a
    /// spin does not start (no video to pay with).
    Result<void> SpinWheel(std::string_view path = kWheelButton)
    {
        Main& main = game.GetMain();
        Node* button = game.GetEngine().GetScene().Find(path);
        if (wheelGaveUp || main.wheelCount <= 0 || !button || !button->ActiveInHierarchy())
            return {};
        if (Result<void> tap = TapWhenPossible(path); !tap)
            return tap;
        if (Result<void> shown = RunUntil([this] { return Shown(WindowType::WheelWindow); }, "the wheel"); !shown)
            return shown;
        RunFor(kWindowSettleSeconds);
        auto* wheel = dynamic_cast<WheelWindow*>(game.Windows().FindWindow(WindowType::WheelWindow));
        while (wheel && main.wheelCount > 0) {
            if (Result<void> tap = TapWhenPossible(kWheelSpinButton); !tap)
                return tap;
            const auto startFrames = static_cast<long>(std::lround(kSpinStartSeconds / DrivenHost::kFrameSeconds));
            for (long i = 0; i < startFrames && !wheel->IsStart(); ++i)
                Frame();
            if (!wheel->IsStart()) {
                wheelGaveUp = true;
                break;
            }
            const int coinsBefore = game.Coins().Coins();
            if (Result<void> stopped = RunUntil([wheel] { return !wheel->IsStart(); }, "the wheel stopping"); !stopped)
                return stopped;
            RunFor(WheelWindow::kBlinkSeconds + kWindowSettleSeconds);
            ++wheelSpins;
            wheelCoins += game.Coins().Coins() - coinsBefore;
        }
        if (Result<void> tap = TapWhenPossible(kWheelCloseButton); !tap)
            return tap;
        return RunUntil([this] { return !Shown(WindowType::WheelWindow); }, "the wheel closing");
    }

    Result<void> PlayLevel()
    {
        if (!game.Scenes().LevelPanelOpen()) {
            if (Result<void> wheel = SpinWheel(); !wheel)
                return wheel;
            if (Result<void> category = ChangeCategoryOnce(); !category)
                return category;
        }
        if (Result<void> opened = OpenLevel(); !opened)
            return opened;
        NoteCategory();
        if (Result<void> song = WaitForSong(); !song)
            return song;
        if (Result<void> bubble = MaybeTapBubble(); !bubble)
            return bubble;
        RunFor(kThinkSeconds);
        if (!songs.HintUsed() && random.Chance(kHintChance)) {
            if (Result<void> hinted = UseHint(); !hinted)
                return hinted;
        }
        const std::vector<int> wrong = WrongAnswers();
        const bool answerRight = wrong.empty() || random.Chance(kRightAnswerChance);
        const int choice = answerRight ? songs.CurrentAnswer() : wrong[static_cast<std::size_t>(random.Range(0, static_cast<int>(wrong.size())))];
        const int judged = songs.RightAnswers() + songs.WrongAnswers();
        const int passed = songs.RightAnswers();
        if (random.Chance(kChangeMindChance)) {
            std::vector<int> others = wrong;
            if (!answerRight)
                others.push_back(songs.CurrentAnswer());
            std::erase(others, choice);
            if (!others.empty()) {
                if (Result<void> tap = TapAnswer(others[static_cast<std::size_t>(random.Range(0, static_cast<int>(others.size())))]); !tap)
                    return tap;
                RunFor(kSecondThoughtSeconds);
            }
        }
        if (Result<void> tap = TapAnswer(choice); !tap)
            return tap;
        if (Result<void> verdict = RunUntil([&] { return songs.RightAnswers() + songs.WrongAnswers() > judged; }, "the verdict"); !verdict)
            return verdict;
        if (songs.RightAnswers() > passed) {
            if (Result<void> window = RunUntilPastRedPackets([this] { return Shown(WindowType::GameWinWindow); }, "the result window"); !window)
                return window;
            RunFor(kReadSeconds);
            // The result window offers the wheel too, as the home panel does before the first level.
            if (Result<void> wheel = SpinWheel(kResultWheelButton); !wheel)
                return wheel;
            const int adsBefore = adsShown;
            if (Result<void> tap = TapWhenPossible(kNextButton); !tap)
                return tap;
            firstSampleWatch = true;
            Result<void> next = RunUntil([this] { return !Shown(WindowType::GameWinWindow); }, "the next level");
            if (adsShown > adsBefore)
                levelEndAds.push_back(songs.RightAnswers());
            return next;
        }
        return RunUntilPastRedPackets(
            [this] { return !songs.Settling() && songs.ChosenIndex() == -1; }, "the level's replay");
    }

    bool categoryTried; // first: set from the start
    DrivenHost& host;
    Game& game;
    SongManager& songs;
    Random random;
    bool fast;
    GameTimeHold hold {[this] { return game.AwaitingRealTimeWork(); }, kOutstandingSeconds};
    std::function<bool()> holdTaps;
    SteadyClock::time_point nextFrame;
    long long frames = 0;
    TimeHistogram levelFrameMicros;
    TimeHistogram levelLogicMicros;
    TimeHistogram levelMixMicros;
    SteadyClock::time_point tapMoment {};
    bool firstSampleWatch = false;
    bool watching = false; // an ad is being watched: frames run inside it
    int adsShown = 0;
    int fullRewardedViews = 0;
    int earlyCloses = 0;
    int adCoins = 0;
    std::vector<int> levelEndAds;
    std::string adFailure;
    int categorySeen = -1; // set when play starts
    int categoryChanges = 0;
    bool wheelGaveUp = false;
    int wheelSpins = 0;
    int wheelCoins = 0;
};

} // namespace

std::string AutoplaySummary::ToJson() const
{
    return fmt::format("{{\"levels_played\":{},\"levels_passed\":{},\"wrong_answers\":{},\"final_level\":{},\"coins\":{},"
                       "\"lives\":{},\"hints_left\":{},\"ads_shown\":{},\"rewards_granted\":{},\"ad_coins\":{},"
                       "\"frames\":{},\"frame_us_median\":{:.1f},\"frame_us_p99\":{:.1f},"
                       "\"logic_us_median\":{:.1f},\"logic_us_p99\":{:.1f},\"mix_us_median\":{:.1f},\"mix_us_p99\":{:.1f},"
                       "\"peak_rss_kb\":{},\"red_packets_opened\":{},\"cash_fen\":{},\"wheel_spins\":{},"
                       "\"wheel_coins\":{},\"category_changes\":{}}}",
        levels_played, levels_passed, wrong_answers, final_level, coins, lives, hints_left, ads_shown, rewards_granted,
        ad_coins, frames, frame_us_median, frame_us_p99, logic_us_median, logic_us_p99, mix_us_median, mix_us_p99,
        peak_rss_kb, red_packets_opened, cash_fen, wheel_spins, wheel_coins, category_changes);
}

Result<AutoplaySummary> Autoplay(DrivenHost& host, Game& game, int levels, std::uint64_t seed, bool fast,
    std::function<bool()> holdTaps, CategoryChange categoryChange)
{
    Bot bot(host, game, seed, fast, std::move(holdTaps), categoryChange);
    return bot.Play(levels);
}
