#pragma once

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/frame_loop.h"
#include "engine/core/routine.h"
#include "engine/scene/node.h"
#include "engine/tween/tween.h"
#include "game/features/game_win_window.h"
#include "game/song/local_song_pool_manager.h"
#include "game/song/song.h"
#include "game/shell/song_level.h"
#include "game/song/song_level_data.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class AIAnswerManager;
class BarVisulization;
class BuyBoosterButton;
class Disc;
class Engine;
class EventTracker;
class LivesSystem;
class Main;
class RedPacketCheck;
class SoundItem;
class SoundManager;
class TemplateLoader;
class Text;
class TipsManager;
class UIManager;
struct GameplayConstants;

/// One guess-the-song level on the level panel: writes the titles on the answer buttons,
/// lowers the tone arm and loops the song; the first tap starts a five-second countdown
/// during which the choice may change and competitors gather; then the choice is judged. A
/// right answer opens the result window, a wrong one costs a life and replays the level. Also
/// the one-per-level hint and the pause button.
class SongPoolManager;
class SongManager final : public SongLevel {
public:
    struct Services {
        Engine& engine;
        TemplateLoader& templates;
        GameplayConstants& constants;
        Main& main;
        LivesSystem& lives;
        UIManager& windows;
        TipsManager* tips; // null: toasts go to the log
        SoundManager* sounds; // null: no sound effects
    };

    static constexpr std::string_view kTemplate = "Prefabs/UI/SongLevel";
    /// The node of the level panel the level's nodes are built into.
    static constexpr std::string_view kLevelRoot = "LevelRoot";
    /// Tone arm, degrees clockwise: off the record at rest, on it while playing.
    static constexpr float PointerStart = -15;
    static constexpr float PointerEnd = 15;
    static constexpr double kArmSeconds = 0.5;
    static constexpr int kCountdownSeconds = 5;
    /// After the judgement: the sound, this pause, the message, and this long to read it.
    static constexpr double kJudgedPause = 0.3;
    static constexpr double kJudgedHold = 1.0;
    /// The record turns this many degrees a frame while the song plays.
    static constexpr float kDiscSpeed = 0.5f;
    /// The dial beats once a second through the last seconds of the countdown.
    static constexpr int kPulsingSeconds = 3;
    static constexpr float kPulseScale = 1.15f;
    static constexpr double kPulseSeconds = 0.18;

    static constexpr std::string_view kAsk = "这是什么歌？";
    static constexpr std::string_view kCountdownPrompt = "倒计时结束前还能修改答案哦？";
    static constexpr std::string_view kRight = "回答正确";
    static constexpr std::string_view kWrong = "回答错误，生命值减一？";
    static constexpr std::string_view kHintOncePerLevel = "每关只限使用一次";
    static constexpr std::string_view kRetryLater = "请稍后重试";

    /// Becomes the song level of the game and starts decoding the song of the level the
    /// player is on. Everything handed in outlives this.
    explicit SongManager(Services services);
    ~SongManager() override;
    SongManager(const SongManager&) = delete;
    SongManager& operator=(const SongManager&) = delete;

    /// Builds the level under the level panel's "LevelRoot" (unless Attach() built it
    /// elsewhere), starts the competitors and sets the song's volume. Once.
    void Init() override;
    void LoadLevel(int level, bool isNew) override;
    [[nodiscard]] bool HasLevelData(int level) const override;
    void SetVolume(bool on) override;
    void SetPause(bool paused) override;

    /// Builds the level's nodes under parent; for a host without the level panel. False (and
    /// logged) when the template does not load or the level is built already.
    bool Attach(Node& parent);

    /// The hint: takes one wrong answer away; false when it is refused.
    bool Tips();
    /// The player tapped answer id.
    void ChoseCallBack(int id);
    void PauseToggle() override;
    [[nodiscard]] bool IsPaused() const override { return audioState == 1; }

    /// Seams to the red-packet client, the analytics and the scene switcher; null or empty
    /// while those are not connected. Without a scene switcher a failed level reloads here.
    void SetRedPacketCheck(RedPacketCheck* value) { redPacket = value; }
    void SetTracker(EventTracker* value) { tracker = value; }
    void SetReopenLevel(std::function<void()> value) { reopenLevel = std::move(value); }

    [[nodiscard]] bool Built() const { return Parts() != nullptr; }
    [[nodiscard]] Node* View() const
    {
        const LevelView* parts = Parts();
        return parts ? parts->root.Get() : nullptr;
    }
    [[nodiscard]] int CurrentLevel() const { return curLevel; }
    [[nodiscard]] int CurrentAnswer() const { return curAnswer; }
    [[nodiscard]] int ChosenIndex() const { return curIndex; }
    [[nodiscard]] bool Settling() const { return isSettlement; }
    [[nodiscard]] bool HintUsed() const { return SongTips; }
    [[nodiscard]] bool PausedByPlayer() const { return audioState == 1; }
    /// The level was loaded and its song is still being read.
    [[nodiscard]] bool SongPending() const { return songPending; }
    [[nodiscard]] const SongLevelData& LevelData() const { return localData; }
    [[nodiscard]] const AudioSource& Audio() const { return audio; }
    [[nodiscard]] const GameWinWindowData& WinData() const { return gameWinWindowData; }
    /// Answers judged since the game started.
    [[nodiscard]] int RightAnswers() const { return rightAnswers; }
    [[nodiscard]] int WrongAnswers() const { return wrongAnswers; }
    [[nodiscard]] std::size_t ItemCount() const { return items.size(); }
    [[nodiscard]] SoundItem& Item(std::size_t index) const { return *items.at(index); }
    [[nodiscard]] BuyBoosterButton* HintButton() const { return booster.get(); }
    [[nodiscard]] AIAnswerManager* Competitors() const { return competitors.get(); }
    [[nodiscard]] BarVisulization* Bars() const { return bars.get(); }
    [[nodiscard]] Disc* Record() const { return disc.get(); }
    [[nodiscard]] LocalSongPoolManager& LocalPool() { return localPool; }

    // Levels from the game server's pool (song_manager_pool.cpp).
    /// The pool has queued a level's data or song: the level in play (or, before the first
    /// load, the player's level) takes it, and a level on the screen waiting for it shows
    /// the titles or plays the song at once.
    void Preloading(int passID);
    /// The pool levels come from when the game server supplies them; null: none yet.
    void SetPool(SongPoolManager* value) { pool = value; }
    [[nodiscard]] const std::optional<SongLevelData>& PoolLevelData() const { return curLevelData; }
    [[nodiscard]] const std::optional<Song>& PoolSong() const { return curSong; }
    [[nodiscard]] bool WaitingForSong() const { return syncPlaySongStart; }

private:
    void ReleaseLoadLevel(int level, bool isNew);
    [[nodiscard]] bool PoolHasLevelData(int level) const;
    bool FailLevelData(int passID, bool isNew);
    bool FailSong(int passID, bool isNew);
    bool TakeSong(int passID);
    [[nodiscard]] int LevelInPlay() const;
    void ClaimFromPool();
    void ShowLevelData();
    void StopWaiting();
    Routine SyncPlaySong();

    void BuildView(Node& parent);
    void FillButtons(const SongLevelData& data);
    void SongPlayHandler(AudioClip clip);
    void StartSong();
    void LeaveLevel();
    void TurnArm(float from, float to, std::function<void()> done);
    Routine Settlement();
    Routine GameOverHandler(int id);
    void AfterRedPacket(std::function<void()> continuation);
    void Res();
    void Abandon();
    void WatchPanel();
    void Toast(std::string_view text) const;
    void Track(std::string_view eventName) const;
    void SetDescribe(std::string_view text) const;
    void ShowCountdown(bool countdown) const;
    void PulseCountdown() const;
    void ShowPauseState(bool paused) const;
    /// The level's nodes and the parts found in them, made with the view and replaced with it.
    struct LevelView {
        NodeRef root;
        Node* mask = nullptr;
        Text* TimeCutDown = nullptr;
        Text* Describe = nullptr;
        Text* LevelText = nullptr;
        Node* TimeCutDownGroup = nullptr;
        Node* DiscGroup = nullptr;
        Node* Pointer = nullptr;
        std::array<Node*, 2> PauseSprites {}; // [0] shown while paused by the player, [1] while playing
    };
    /// The view while its nodes are there; null before it is built and once it has gone.
    [[nodiscard]] const LevelView* Parts() const { return view && !view->root.Expired() ? &*view : nullptr; }

    Services services;
    RedPacketCheck* redPacket = nullptr;
    EventTracker* tracker = nullptr;
    std::function<void()> reopenLevel;

    LocalSongPoolManager localPool;
    AudioSource audio;
    std::optional<LevelView> view;
    std::vector<std::unique_ptr<SoundItem>> items;
    std::unique_ptr<BuyBoosterButton> booster;
    std::unique_ptr<Disc> disc;
    std::unique_ptr<BarVisulization> bars; // after audio: it reads the source until it goes
    std::unique_ptr<AIAnswerManager> competitors;

    SongLevelData localData;
    AudioClip localClip;
    GameWinWindowData gameWinWindowData;
    int curLevel = 0;
    int localLevel = 0; // the level localData was built for
    int curAnswer = 0;
    int curIndex = -1;
    bool SongTips = false;
    bool isSettlement = false;
    bool isInit = false;
    bool panelShown = false;
    bool songPending = false;
    // The level on the screen was loaded from the built-in songs: server data that comes for
    // it later (the server answered during offline play) waits for the next level.
    bool levelBuiltIn = false;
    bool levelLoaded = false; // a level has been loaded since the game started
    bool levelActive = false; // the loaded level is on the screen (until the panel goes)
    bool songGiven = false; // the loaded level has its song (it may not have started yet)
    bool songStarted = false; // ... and the song has started playing
    int localDataToken = 0; // the packaged song read for the current localData
    bool localClipReady = false; // localClip is the song of localData
    int audioState = 0; // 1 while paused by the player
    int rightAnswers = 0;
    int wrongAnswers = 0;
    // Pool mode: the level in play and its song, as taken from the pool.
    SongPoolManager* pool = nullptr;
    std::optional<SongLevelData> curLevelData;
    std::optional<Song> curSong;
    bool isPreloading = true;
    bool syncPlaySongStart = false;
    RoutineHandle syncPlaySong;
    TweenHandle arm;
    RoutineHandle settlement;
    std::shared_ptr<int> alive = std::make_shared<int>(0); // guards late callbacks
    StepHandle watch;
    RoutineOwner routines; // last: the countdown stops before what it uses goes
};
