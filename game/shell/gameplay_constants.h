#pragma once

#include "game/shell/song_type.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

/// What the global audio switches and the reachability test act on. The composition root
/// implements it once the background music, the song level, the platform bridge, the config
/// and the reachability monitor exist, and checks in each call whether its target exists
/// (no background-music player, no song level: that call does nothing).
class GameplayHooks {
public:
    virtual ~GameplayHooks() = default;

    /// The config's switch that keeps the game's sound on while the phone's audio session is
    /// released (false until a config says otherwise).
    [[nodiscard]] virtual bool NoMuteAD() const = 0;
    /// Whether the device reaches the internet through the carrier network or a local network.
    [[nodiscard]] virtual bool InternetReachable() const = 0;

    /// Background music: volume on or off; pause (true) or resume (false).
    virtual void SetBackgroundMusicVolume(bool state) = 0;
    virtual void SetBackgroundMusicMute(bool state) = 0;
    /// The level's song: volume on or off; pause (true) or resume (false).
    virtual void SetSongVolume(bool state) = 0;
    virtual void SetSongPause(bool state) = 0;
    /// The phone side's audio session call.
    virtual void PlatformAVAudioSession(bool state) = 0;
};

/// What the level-end ad routines stand on: the ad policy, the red-packet client's balance, the
/// game's random draws and the config record in force. The composition root fills it once those
/// exist; an empty member stands for a missing part: no level-end ad can be shown (the game goes
/// on at once), the balance and the draw read 0, the intervals keep their defaults, and the forced
/// preload does nothing.
struct GameplayAds {
    /// Levels between level-end ads while the cash balance is below the threshold, and from it on.
    struct Intervals {
        int belowThreshold = 3;
        int fromThreshold = 1;
    };
    /// Requests a level-end ad for a placement; false when none could be requested. Once it was,
    /// `over` runs when the ad is over, however it ended (with or without a reward, or failing
    /// to play).
    using Show = std::function<bool(std::string_view position, std::function<void()> over)>;

    /// The cash balance in fen.
    std::function<std::int64_t()> GetPlayerMoney;
    Show ShowRewardVideo;
    Show ShowInterstitialVideo;
    /// A uniform draw in [0, 1].
    std::function<float()> RandomValue;
    std::function<Intervals()> LevelIntervals;
    /// The ad facade's preload of both full-screen kinds that ignores their readiness.
    std::function<void()> PreloadADIngoreReady;
};

/// Process-wide tunables and switches that pass between subsystems: defaults below, several
/// overwritten by the game config, none persisted. One instance lives in each running game,
/// installed by a Scope and reached through Get(), so every game (and every test) starts from
/// the defaults.
struct GameplayConstants {
    class Scope;

    /// The highest level number the game asks the game server for; past it the built-in levels
    /// play, and the count stops one past it. Level numbers and what is counted from them (the
    /// prefetch window ahead) so stay far inside an int.
    static constexpr int kLastLevel = 1'000'000;

    /// The instance of the running game; only valid while a Scope lives.
    [[nodiscard]] static GameplayConstants& Get();
    [[nodiscard]] static bool Installed();

    /// The names the categories have when the config gives none.
    static constexpr std::array<std::string_view, 4> kSongTypeNames {"经典老歌", "KTV热曲", "热门歌曲", "网络歌曲"};

    /// Display name of a song category: the one the config in force gave it, else its own
    /// name of kSongTypeNames; "" for a value that is not one.
    [[nodiscard]] static std::string_view GetSongTypeName(SongType type);
    /// Names the four categories, in SongType order; no names keeps (or brings back) the
    /// built-in ones, a table of another size is refused with a warning, and an empty name
    /// leaves that category its built-in one. True when a name changed.
    bool SetSongTypeNames(const std::vector<std::string>& names);

    /// Hooks of the audio switches and the reachability test; null (the default) makes the
    /// switches do nothing and the network count as unreachable. Not owned: the composition
    /// root clears it before the hooks go.
    void SetHooks(GameplayHooks* value) { hooks = value; }

    /// True when the device reports internet reachability.
    [[nodiscard]] bool NetWorkCheck() const;
    /// Releasing the audio session (false) is skipped while NoMuteAD is on; otherwise the
    /// game's sound follows the state and the phone side is told.
    void AVAudioSession(bool state);
    /// Game sound on or off: the background music's volume, then the level song's.
    void GlobalSoundState(bool state);
    /// Pauses (true) or resumes (false) the background music.
    void GlobalBackgroundMusicState(bool state);
    /// Pauses (true) or resumes (false) the level's song.
    void GlobalSongState(bool state);

    /// The level-end ad routines' parts; replaced as a whole, kept until replaced.
    void SetAds(GameplayAds value) { ads = std::move(value); }
    [[nodiscard]] const GameplayAds& Ads() const { return ads; }
    /// The level-end step: counts the finished level and, once the interval is reached, asks for
    /// an interstitial or (from the cash threshold on, by a draw) a reward video. `call` goes on
    /// with the game; it runs exactly once, when the ad is over or at once when none is shown.
    void CPADCount(std::function<void()> call);
    /// The interval between level-end ads for the cash balance of now.
    void UpdateCpLevelInterval();
    /// The ad facade's preload that ignores readiness, while the config switches it on.
    void preloadADIngoreReady();

    static constexpr std::string_view kLevelEndPlacement = "OverLevel";

    std::int64_t PlayId = -1; // -1 until a login is answered
    int LevelReward = 20;
    int changeSongType = 0; // a SongType value
    bool isOpenRedEnvelope = false;
    bool isOpenWheel = false;
    bool isOpenOther = false;
    int MaxLives = 5;
    int livesRefillCost = 300;
    int timeToNextLife = 300; // seconds between two automatic refills
    int Life = 1; // lives one automatic refill adds
    int initialCoins = 1000;
    int PropsInit = 1;
    int TipsPropsCost = 300;
    std::string TipsKey = "num_boosters_Tips";
    float probabilityInterval = 0.8F;
    float thresholdInterval = 98.0F; // yuan, from the config
    int currCPTime = 0;
    int cpLevelInterval = 0;
    bool nextLevel = false;
    bool Release = false; // false: built-in levels, no level traffic with the game server
    /// The game server has no more levels (its catalogue ended below the level to play): the
    /// built-in levels play for the rest of the run, whatever a config says of Release.
    bool serverLevelsEnded = false;
    /// The player chose to play the built-in levels while the game server could not be
    /// reached; the login goes on in the background and its reply brings server levels back
    /// from the next level on.
    bool offlinePlay = false;
    int OnlineRewardCount = 5;
    int OpenRankInterval = 5; // minutes
    int CommentPrompt = 0; // 0 or less: never offer the rating prompt
    bool OpenPreloadADIngoreReady = false;
    int LevelFill = 0;
    float musicVolume = 0.75F;
    float backVolume = 0.0F;
    bool isConfigLoad = false;
    bool isNetworkLoad = false;
    bool isSongLoad = false;

private:
    /// The cash balance in fen (0 while none is connected).
    [[nodiscard]] std::int64_t PlayerMoney() const { return ads.GetPlayerMoney ? ads.GetPlayerMoney() : 0; }

    GameplayHooks* hooks = nullptr;
    GameplayAds ads;
    std::array<std::string, 4> songTypeNames {std::string(kSongTypeNames[0]), std::string(kSongTypeNames[1]),
        std::string(kSongTypeNames[2]), std::string(kSongTypeNames[3])};
};

/// Owns an instance and makes it the one GameplayConstants::Get() returns while the scope
/// lives; the one installed before comes back when the scope goes.
class [[nodiscard]] GameplayConstants::Scope {
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    [[nodiscard]] GameplayConstants& Constants() { return constants; }

private:
    GameplayConstants constants;
    GameplayConstants* previous = nullptr;
};
