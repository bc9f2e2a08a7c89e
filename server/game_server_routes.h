#pragma once

#include "server/route_module.h"
#include "server/server_database.h"
#include "server/song_catalog.h"
#include "server/wheel_cash.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}
struct ServerOptions;

/// The game server under "/redpacket": login (a player id per installation), one level's data
/// per request from the song catalogue, category changes, the rank list and the lucky wheel;
/// and the catalogue's song files over GET under "/songs/<category>/<level>.mp3". Request
/// bodies are JSON objects followed by zero bytes, as the game sends them; anything else gets
/// 400. Players, their categories, the furthest level each has passed (as the game tells it
/// with its level requests) and wheel spins live in the database; the rank lists rank them by
/// it and tell each player its own place and value as the rows count them. A furthest level is
/// noted in memory when it is asked with and written out with the others every little while, in
/// one transaction, on a clean stop and before a rank list is read; it only ever grows.
class GameServerRoutes final : public RouteModule {
public:
    static constexpr std::string_view kBasePath = "/redpacket";
    static constexpr int kWheelSlots = 8;
    static constexpr int kSpinsPerDay = 5;

    struct Options {
        /// Song bodies go out in pieces of this size.
        std::size_t chunkBytes = std::size_t {64} << 10;
        /// A pause before each piece: a slow line, for tests and benchmarks (0: none).
        std::chrono::milliseconds chunkDelay {0};
        /// Now, for the wheel's day (UTC); empty: the system clock.
        std::function<std::chrono::system_clock::time_point()> now;
        /// The seed of the wheel's draws; empty: a random one.
        std::optional<std::uint32_t> seed;
        /// Where the wheel's cash prize is credited; null: the players' cash ledger in the
        /// server's database.
        std::shared_ptr<WheelCash> cash;
        /// How often the furthest levels noted in memory are written out (0: only on a clean
        /// stop, before a rank list and when the notes are full).
        std::chrono::milliseconds levelFlushEvery {1000};
    };
    /// How often each wheel area (1..8) is drawn, out of their sum: the coin and hint slots
    /// mostly, the small red packet now and then. The two big red packets (areas 1 and 3) are
    /// on the wheel to be looked at and never drawn (the game would pay them as hint props).
    static constexpr std::array<int, kWheelSlots> kSlotWeights {0, 12, 0, 30, 22, 10, 14, 12};
    /// The only area that pays cash, and how much.
    static constexpr int kCashArea = 2;
    static constexpr double kCashPrize = 0.5;
    /// Rows of a rank list at most.
    static constexpr int kRankRows = 20;
    /// Players (per week) whose furthest level waits in memory at most; a level past that is
    /// written out before it is answered.
    static constexpr std::size_t kMaxNotedLevels = 65'536;

    /// The catalogue the options name; without one the demo catalogue of the game's assets
    /// shipped with the executable (ShippedFiles: assets/DemoMusic/catalog.json), or, in a build
    /// without it, one generated from the packaged songs (assets/LocalMusic).
    static Result<std::unique_ptr<GameServerRoutes>> ForOptions(const ServerOptions& options);
    [[nodiscard]] static std::filesystem::path DefaultSongsDir();
    [[nodiscard]] static std::filesystem::path DefaultCatalog();

    explicit GameServerRoutes(SongCatalog catalog);
    GameServerRoutes(SongCatalog catalog, Options options);
    ~GameServerRoutes() override;
    GameServerRoutes(const GameServerRoutes&) = delete;
    GameServerRoutes& operator=(const GameServerRoutes&) = delete;

    [[nodiscard]] std::string_view Name() const override { return "game server"; }
    Result<void> Register(httplib::Server& server, ServerContext& context) override;
    /// Writes out every furthest level still in memory.
    void Stopped() override;

    /// Writes out the furthest levels noted since the last write, in one transaction (a stored
    /// level higher than a noted one stays). When that fails they stay noted for the next.
    Result<void> FlushLevels();
    /// Furthest levels noted and not yet written out (one per player and week).
    [[nodiscard]] std::size_t NotedLevels();

    /// Song transfers under way break off (and new ones fail) while set: a server that dies
    /// in the middle of a download.
    void BreakTransfers(bool value) { breakTransfers = value; }
    /// The pause before each piece of a song body from now on.
    void SetChunkDelay(std::chrono::milliseconds value) { chunkDelayMs = static_cast<int>(value.count()); }
    /// The wheel spins an installation has left today, as the database counts them whichever
    /// server took the spins; the cash login asks inside its own transaction.
    [[nodiscard]] int SpinsLeft(const std::string& udid);
    [[nodiscard]] int SpinsLeft(ServerDatabase::Transaction& transaction, const std::string& udid);
    /// Song transfers started so far.
    [[nodiscard]] int TransfersStarted() const { return transfersStarted; }
    [[nodiscard]] const SongCatalog& Catalog() const { return catalog; }

    /// The reply of a level request (keys in wire order), with song URLs at `origin`.
    [[nodiscard]] static nlohmann::ordered_json LevelReply(const CatalogLevel& level, int passID, std::string_view origin);

private:
    struct Player {
        std::int64_t id = 0;
        int songType = 0;
    };

    Result<void> LoadSongs();
    void Login(const httplib::Request& request, httplib::Response& response);
    void GuessList(const httplib::Request& request, httplib::Response& response);
    void ChangeType(const httplib::Request& request, httplib::Response& response);
    void RankList(const httplib::Request& request, httplib::Response& response);
    void Turntable(const httplib::Request& request, httplib::Response& response);
    void Song(const httplib::Request& request, httplib::Response& response);
    /// A whole song, for the thread that read the request to send from memory; nothing for
    /// anything the router answers otherwise (ranges, unknown songs, slowed transfers).
    std::optional<ServerContext::QuickReply> QuickSong(const ServerContext::QuickRequest& request);
    [[nodiscard]] std::optional<Player> FindPlayer(std::int64_t id);
    struct LevelAnswer {
        int status = 200;
        std::string body;
    };
    /// The reply to a level request's body; nothing when the level is to be stored first and
    /// `mayStore` is false (storing waits for the database).
    std::optional<LevelAnswer> AnswerLevel(std::string_view body, bool mayStore);
    /// Whether this player is known to have reached the level (no database read).
    bool AlreadyReached(std::int64_t userID, std::int64_t level);
    enum class Noting { Noted, Full, UnknownPlayer };
    /// Notes the furthest level a player has passed for the next write, when the player is
    /// known to exist (a level for an id nobody has yet must never reach whoever gets it).
    Noting NoteReached(std::int64_t userID, std::int64_t level);
    /// Remembers that a player exists (a bit per id handed out).
    void KnowPlayer(std::int64_t userID);
    /// Writes noted levels: each only raises the stored one; the first progress of a week also
    /// keeps where the player stood when the week began, and the players counted at each value
    /// of the rank lists follow.
    using NotedMap = std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t>; // (week, player) -> level
    static Result<void> WriteLevels(ServerDatabase::Transaction& transaction, const NotedMap& noted);
    void FlushEvery(std::chrono::milliseconds interval);
    void StopFlushing();
    [[nodiscard]] std::chrono::system_clock::time_point Now() const;

    SongCatalog catalog;
    /// A level's reply around its level number, written once the origin is known: the reply is
    /// "{\"passID\":N" + middle + N + end, as LevelReply would write it.
    struct ReplyPieces {
        std::string middle;
        std::string end;
    };
    std::map<const CatalogLevel*, ReplyPieces> replyPieces;
    Options options;
    ServerContext* context = nullptr;
    class SongBytes;
    std::map<std::string, std::shared_ptr<const SongBytes>> songs; // file name -> bytes, read once
    std::atomic<bool> breakTransfers {false};
    std::atomic<int> chunkDelayMs {0};
    std::atomic<int> transfersStarted {0};
    // The furthest level known to be stored or noted for some recent players, so a level asked
    // for again costs nothing. Fixed in size whatever ids clients send: a slot per id modulo.
    struct KnownBest {
        std::int64_t id = 0;
        std::int64_t level = 0;
    };
    std::mutex knownMutex;
    std::array<KnownBest, 4096> knownBest {};
    ServerDatabase* database = nullptr; // the server's, which outlives its modules
    std::mutex notedMutex;
    NotedMap noted; // the week is its Monday in days since 1970
    std::vector<std::uint64_t> knownPlayers; // a bit per database id seen to exist; guarded by notedMutex
    bool stopping = false; // guarded by notedMutex
    std::condition_variable flushWake;
    std::mutex flushMutex; // one write of the notes at a time
    std::thread flusher;
    std::mutex randomMutex;
    std::mt19937 random;
};
