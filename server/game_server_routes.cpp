#include "server/game_server_routes.h"

#include "engine/core/log.h"
#include "engine/core/text.h"
#include "server/cash_ledger.h"
#include "server/client_quota.h"
#include "server/connection_gate.h"
#include "server/game_request_body.h"
#include "server/ledger_wheel_cash.h"
#include "server/request_framer.h"
#include "server/server_database.h"
#include "server/server_options.h"
#include "server/shipped_files.h"

#include <fmt/format.h>
#include <httplib.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <chrono>
#include <limits>
#include <optional>
#include <thread>

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS gs_players (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    udid TEXT UNIQUE NOT NULL,
    song_type INTEGER NOT NULL DEFAULT 0,
    best_level INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS gs_week (
    player INTEGER NOT NULL,
    week TEXT NOT NULL,
    base INTEGER NOT NULL,
    PRIMARY KEY (player, week));
CREATE TABLE IF NOT EXISTS gs_wheel (
    udid TEXT NOT NULL,
    day TEXT NOT NULL,
    spins INTEGER NOT NULL,
    cash REAL NOT NULL,
    PRIMARY KEY (udid, day));
)";
// The rank lists without counting whole tables: each week row keeps the levels gained in that
// week, both lists are read in the order of an index, and the players at each value of a list
// are counted as levels are written ("all" for the furthest level, a week's Monday for the levels
// gained in it), so a player's place is a sum over the values above it plus the ties before it.
constexpr const char* kRankSchema = R"(
ALTER TABLE gs_week ADD COLUMN gained INTEGER NOT NULL DEFAULT 0;
UPDATE gs_week SET gained = coalesce((SELECT p.best_level FROM gs_players p WHERE p.id = gs_week.player), base) - base;
CREATE INDEX IF NOT EXISTS gs_players_by_level ON gs_players (best_level DESC, id);
CREATE INDEX IF NOT EXISTS gs_week_by_gain ON gs_week (week, gained DESC, player);
CREATE TABLE IF NOT EXISTS gs_rank_counts (
    board TEXT NOT NULL,
    value INTEGER NOT NULL,
    players INTEGER NOT NULL,
    PRIMARY KEY (board, value));
INSERT INTO gs_rank_counts (board, value, players)
    SELECT 'all', best_level, count(*) FROM gs_players WHERE best_level > 0 GROUP BY best_level;
INSERT INTO gs_rank_counts (board, value, players)
    SELECT week, gained, count(*) FROM gs_week WHERE gained > 0 GROUP BY week, gained;
)";
constexpr std::string_view kOverallBoard = "all";
// Player ids start above this, so they never look like small counters in a log.
constexpr std::int64_t kPlayerIdBase = 10'000;
// The ids the server hands out; any other id in a request is refused before it is used.
constexpr std::int64_t kFirstPlayerId = kPlayerIdBase + 1;
constexpr std::int64_t kLastPlayerId = kPlayerIdBase + std::numeric_limits<std::int32_t>::max();
// A Range header naming more pieces than this is refused; fewer are merged into one.
constexpr std::size_t kMaxRanges = 8;
// Installation ids are a GUID and a millisecond count; anything much longer is not one.
constexpr std::size_t kMaxUdidLength = 128;
constexpr int kMaxLevel = 1'000'000;
// Nicknames made up for players who have none: a first and a second half, picked by the id.
constexpr std::array<std::string_view, 10> kNickFirst {"歌神", "听歌", "麦霸", "旋律", "音符", "K歌", "老歌", "夜听", "唱片", "节奏"};
constexpr std::array<std::string_view, 10> kNickSecond {"小王", "达人", "猎手", "精灵", "之王", "迷", "少年", "收藏家", "大师", "侦探"};

// The same id gives the same name each time, so nothing has to be stored. The last digit picks the
// first half, the tens digit the second, and the last three digits follow as a number: 10001 gives
// kNickFirst[1], kNickSecond[0] and 1, that is "听歌小王1".
std::string InventedNickname(std::int64_t id)
{
    const auto n = static_cast<std::size_t>(id);
    return fmt::format("{}{}{}", kNickFirst[n % kNickFirst.size()], kNickSecond[(n / kNickFirst.size()) % kNickSecond.size()],
        n % 1000);
}

void BadRequest(httplib::Response& response, std::string_view reason)
{
    response.status = 400;
    response.set_content(ordered_json {{"error", reason}}.dump(), "application/json");
}


void Reply(httplib::Response& response, const ordered_json& body)
{
    response.set_content(body.dump(), "application/json");
}

/// The inclusive byte span of a song a Range header asks for.
struct ByteSpan {
    std::size_t first = 0;
    std::size_t last = 0;
};
// Song answers Whole with the full body, Span with 206 and Unsatisfiable with 416.
enum class RangeKind { Whole, Span, Unsatisfiable };
struct RangeAnswer {
    RangeKind kind = RangeKind::Whole;
    ByteSpan span;
};

// Takes the text only when all of it is one decimal number: "12x", an empty text, a sign or a
// number too large for size_t gives nothing.
std::optional<std::size_t> ParseOffset(std::string_view text)
{
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

/// What to send of a body of `size` bytes for a "bytes=" Range header: every satisfiable range
/// merged into the one span that covers them, so a reply is never larger than the body. A
/// header that does not parse is ignored (the whole body goes out); too many ranges, or none
/// inside the body, cannot be satisfied.
RangeAnswer AnswerRange(std::string_view header, std::size_t size)
{
    constexpr std::string_view kUnit = "bytes=";
    if (header.empty() || !header.starts_with(kUnit))
        return {};
    header.remove_prefix(kUnit.size());
    std::optional<ByteSpan> cover;
    std::size_t pieces = 0;
    // The start ends up one past the header's size after the last piece, which ends the loop. A
    // header with nothing behind "bytes=" still makes one round, with an empty piece.
    for (std::size_t start = 0; start <= header.size();) {
        const std::size_t comma = std::min(header.find(',', start), header.size());
        std::string_view spec = header.substr(start, comma - start);
        start = comma + 1;
        while (!spec.empty() && (spec.front() == ' ' || spec.front() == '\t'))
            spec.remove_prefix(1);
        while (!spec.empty() && (spec.back() == ' ' || spec.back() == '\t'))
            spec.remove_suffix(1);
        // Empty pieces, as between two commas, are skipped and do not count towards kMaxRanges.
        if (spec.empty())
            continue;
        if (++pieces > kMaxRanges)
            return {RangeKind::Unsatisfiable, {}};
        const std::size_t dash = spec.find('-');
        if (dash == std::string_view::npos)
            return {};
        const std::optional<std::size_t> from = ParseOffset(spec.substr(0, dash));
        const std::optional<std::size_t> to = ParseOffset(spec.substr(dash + 1));
        ByteSpan span;
        if (from) {
            // ParseOffset gives nothing both for "5-" and for "5-x". Only the first is an open
            // range, so text left behind the dash makes the whole header malformed.
            if (!to && dash + 1 != spec.size())
                return {};
            if (to && *to < *from)
                return {};
            if (*from >= size)
                continue; // this range lies past the end
            // An end beyond the body is cut to its last byte. The check above leaves size at least
            // 1 here, so size - 1 cannot wrap round.
            span = {*from, to ? std::min(*to, size - 1) : size - 1};
        } else {
            // Without a start the piece must be a suffix such as "-500", the last 500 bytes. Of a
            // body of 1000 bytes that is 500 to 999; of one of 300 bytes it is all, from 0 to 299.
            if (dash != 0 || !to)
                return {};
            if (*to == 0 || size == 0)
                continue;
            span = {size - std::min(*to, size), size - 1};
        }
        // The gap between two ranges is sent as well: "bytes=0-99,200-299" becomes the single span
        // 0 to 299.
        cover = cover ? ByteSpan {std::min(cover->first, span.first), std::max(cover->last, span.last)} : span;
    }
    // No piece at all counts as a header to ignore, while pieces that all miss the body are
    // unsatisfiable; the order of these two checks keeps them apart.
    if (pieces == 0)
        return {};
    if (!cover)
        return {RangeKind::Unsatisfiable, {}};
    return {RangeKind::Span, *cover};
}

// Reads a whole number between low and high, both included; a missing key, a fraction, a text or a
// number out of range gives nothing. The value of high must not be negative, because it is
// compared as unsigned below.
std::optional<std::int64_t> Integer(const json& body, const char* key, std::int64_t low, std::int64_t high)
{
    const auto found = body.find(key);
    if (found == body.end() || !found->is_number_integer())
        return std::nullopt;
    std::int64_t value = 0;
    // The parser keeps numbers without a minus sign as unsigned. Comparing before the cast stops a
    // value above the signed 64-bit range from turning negative and being judged by the wrong
    // number.
    if (found->is_number_unsigned()) {
        const auto unsignedValue = found->get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(high))
            return std::nullopt;
        value = static_cast<std::int64_t>(unsignedValue);
    } else {
        value = found->get<std::int64_t>();
    }
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

// The body's id comes first and the header is the fallback, also when the body holds an empty
// text. An id that is too long becomes empty, so callers have one case to refuse. Pass null to
// read the header alone.
std::string Udid(const httplib::Request& request, const json* body)
{
    std::string udid;
    if (body && body->contains("deviceudid") && (*body)["deviceudid"].is_string())
        udid = (*body)["deviceudid"].get<std::string>();
    if (udid.empty())
        udid = request.get_header_value("deviceudid");
    return udid.size() > kMaxUdidLength ? std::string() : udid;
}

/// The Monday (UTC) of the week a moment falls in, in days since 1970.
std::int64_t WeekDays(std::chrono::system_clock::time_point at)
{
    using namespace std::chrono;
    const sys_days day = floor<days>(at);
    return (day - (weekday(day) - Monday)).time_since_epoch().count();
}

/// A week's Monday as text.
std::string WeekText(std::int64_t mondayDays)
{
    return Strings::DayText(std::chrono::sys_days {std::chrono::days {mondayDays}});
}

std::string WeekUtc(std::chrono::system_clock::time_point at) { return WeekText(WeekDays(at)); }

using Strings::DayUtc;

/// A statement whose failure fails the request (the server answers 500 and logs it).
std::vector<ServerDatabase::Row> Run(ServerDatabase& database, std::string_view sql, const std::vector<ServerDatabase::Value>& parameters)
{
    auto rows = database.Query(sql, parameters);
    if (!rows)
        throw std::runtime_error(rows.GetError().message);
    return std::move(rows.Value());
}

} // namespace

/// A song's bytes, read once, kept in an anonymous file in memory, so that the kernel can send
/// them straight from there (in plain memory when no such file can be made).
class GameServerRoutes::SongBytes {
public:
    // The handle, mapping and length are set together, and only once the file is complete and
    // mapped. At any earlier failure they keep their defaults and the bytes stay in copy, so the
    // object is usable either way.
    explicit SongBytes(std::string bytes)
        : copy(std::move(bytes))
    {
        const int file = ::memfd_create("song", MFD_CLOEXEC);
        if (file < 0)
            return;
        std::size_t written = 0;
        // One write may take fewer bytes than asked, so the rest is offered again until all are in
        // or a write fails.
        while (written < copy.size()) {
            const ssize_t got = ::write(file, copy.data() + written, copy.size() - written);
            if (got <= 0)
                break;
            written += static_cast<std::size_t>(got);
        }
        // A file that was not filled is treated like a failed mapping. Bytes that are empty also
        // end there, since mmap refuses a length of zero.
        void* mapped = written == copy.size() ? ::mmap(nullptr, copy.size(), PROT_READ, MAP_SHARED, file, 0) : MAP_FAILED;
        if (mapped == MAP_FAILED) {
            ::close(file);
            return;
        }
        handle = file;
        mapping = static_cast<const char*>(mapped);
        length = copy.size();
        copy = std::string(); // the file holds them now
    }
    ~SongBytes()
    {
        if (mapping)
            ::munmap(const_cast<char*>(mapping), length);
        if (handle >= 0)
            ::close(handle);
    }
    // Each object owns its descriptor and mapping; a copy would close and unmap them a second
    // time.
    SongBytes(const SongBytes&) = delete;
    SongBytes& operator=(const SongBytes&) = delete;

    // The pointer is valid as long as the object lives. Whoever sends from it must therefore hold
    // the shared pointer until the last byte has gone.
    [[nodiscard]] const char* data() const { return mapping ? mapping : copy.data(); }
    [[nodiscard]] std::size_t size() const { return mapping ? length : copy.size(); }
    /// The file holding them, or -1.
    [[nodiscard]] int Handle() const { return handle; }

private:
    std::string copy;
    int handle = -1;
    const char* mapping = nullptr;
    std::size_t length = 0;
};

GameServerRoutes::GameServerRoutes(SongCatalog catalog)
    : GameServerRoutes(std::move(catalog), Options {})
{
}

// A given seed makes the wheel's draws repeatable; without one the generator is seeded from the
// system's random source.
GameServerRoutes::GameServerRoutes(SongCatalog catalog, Options options)
    : catalog(std::move(catalog))
    , options(options)
    , chunkDelayMs(static_cast<int>(options.chunkDelay.count()))
    , random(options.seed ? *options.seed : std::random_device {}())
{
}

GameServerRoutes::~GameServerRoutes() { Stopped(); }

void GameServerRoutes::StopFlushing()
{
    {
        std::lock_guard lock(notedMutex);
        stopping = true;
    }
    flushWake.notify_all();
    if (flusher.joinable())
        flusher.join();
}

void GameServerRoutes::Stopped()
{
    StopFlushing();
    if (database)
        (void)FlushLevels(); // a failure is logged, and nothing more can be done on the way out
}

void GameServerRoutes::FlushEvery(std::chrono::milliseconds interval)
{
    std::unique_lock lock(notedMutex);
    while (!stopping) {
        flushWake.wait_for(lock, interval, [this] { return stopping; });
        if (stopping || noted.empty())
            continue;
        lock.unlock();
        (void)FlushLevels(); // what failed stays noted for the next round
        lock.lock();
    }
}

std::size_t GameServerRoutes::NotedLevels()
{
    std::lock_guard lock(notedMutex);
    return noted.size();
}

Result<void> GameServerRoutes::FlushLevels()
{
    std::lock_guard flushing(flushMutex);
    NotedMap batch;
    {
        std::lock_guard lock(notedMutex);
        batch.swap(noted);
    }
    if (batch.empty() || !database)
        return {};
    Result<void> written = Error {"the levels were not written"};
    try {
        written = database->Immediate([&batch](ServerDatabase::Transaction& transaction) { return WriteLevels(transaction, batch); });
    } catch (const std::exception& failure) {
        written = Error {failure.what()};
    }
    if (!written) {
        Log::Error("game server: {} furthest levels are kept for the next write: {}", batch.size(), written.GetError().message);
        std::lock_guard lock(notedMutex);
        for (const auto& [key, level] : batch) {
            std::int64_t& slot = noted[key];
            slot = std::max(slot, level);
        }
    }
    return written;
}

Result<void> GameServerRoutes::WriteLevels(ServerDatabase::Transaction& transaction, const NotedMap& batch)
{
    // Players gained and lost at each value of each list, written after the players in the
    // order of their keys (transactions on other servers take the same rows in the same order).
    std::map<std::pair<std::string, std::int64_t>, std::int64_t> counted;
    for (const auto& [key, level] : batch) {
        const std::int64_t id = key.second - kPlayerIdBase;
        Result<std::vector<ServerDatabase::Row>> before = transaction.Query("SELECT best_level FROM gs_players WHERE id = ?1", {id});
        if (!before)
            return before.GetError();
        const std::optional<std::int64_t> stored = ServerDatabase::FirstInteger(*before);
        if (!stored || *stored >= level)
            continue; // no such player, or as far already (another server may have written it)
        if (auto raised = transaction.Query(
                "UPDATE gs_players SET best_level = CASE WHEN best_level < ?2 THEN ?2 ELSE best_level END WHERE id = ?1", {id, level});
            !raised)
            return raised.GetError();
        // The week row keeps the levels gained since the week began (its base); a player's first
        // progress of the week begins it where the player stood.
        const std::string week = WeekText(key.first);
        Result<std::vector<ServerDatabase::Row>> weekRow = transaction.Query(
            "INSERT INTO gs_week (player, week, base, gained) VALUES (?1, ?2, ?3, ?4 - ?3) "
            "ON CONFLICT (player, week) DO UPDATE SET gained = ?4 - gs_week.base RETURNING base",
            {id, week, *stored, level});
        if (!weekRow)
            return weekRow.GetError();
        const std::optional<std::int64_t> base = ServerDatabase::FirstInteger(*weekRow);
        if (!base)
            return Error {"the week row of a player is missing"};
        const std::int64_t gainedBefore = *stored - *base;
        const std::int64_t gained = level - *base;
        if (*stored > 0)
            --counted[{std::string(kOverallBoard), *stored}];
        ++counted[{std::string(kOverallBoard), level}];
        if (gained != gainedBefore) {
            if (gainedBefore > 0)
                --counted[{week, gainedBefore}];
            ++counted[{week, gained}];
        }
    }
    for (const auto& [key, change] : counted) {
        if (change == 0)
            continue;
        if (auto applied = transaction.Query("INSERT INTO gs_rank_counts (board, value, players) VALUES (?1, ?2, ?3) "
                                             "ON CONFLICT (board, value) DO UPDATE SET players = gs_rank_counts.players + ?3",
                {key.first, key.second, change});
            !applied)
            return applied.GetError();
    }
    return {};
}

// The keys come out in the order they are set here. The prepared pieces in Register follow the
// same order, so a change to one needs the same change in the other.
ordered_json GameServerRoutes::LevelReply(const CatalogLevel& level, int passID, std::string_view origin)
{
    ordered_json reply;
    reply["passID"] = passID;
    reply["index"] = level.index;
    reply["names"] = level.names;
    reply["url"] = fmt::format("{}/songs/{}/{}.mp3", origin, level.type, passID);
    reply["type"] = level.type;
    return reply;
}

Result<void> GameServerRoutes::LoadSongs()
{
    for (const std::string& file : catalog.SongFiles()) {
        std::optional<std::string> bytes = Strings::ReadWholeFile(catalog.SongsDir() / file);
        if (!bytes || bytes->empty())
            return Error {fmt::format("cannot read the song {}", (catalog.SongsDir() / file).string())};
        songs[file] = std::make_shared<const SongBytes>(std::move(*bytes));
    }
    return {};
}

Result<void> GameServerRoutes::Register(httplib::Server& server, ServerContext& serverContext)
{
    context = &serverContext;
    database = &context->database;
    static constexpr ServerDatabase::Migration kSteps[] = {{1, kSchema}, {2, kRankSchema}};
    if (Result<void> schema = context->database.Migrate("game server", kSteps); !schema)
        return schema;
    if (!options.cash) {
        // The wheel's cash goes to the one ledger of the players' cash, in this database.
        if (Result<void> ledger = CashLedger::CreateTables(context->database); !ledger)
            return ledger;
        options.cash = std::make_shared<LedgerWheelCash>(context->database, [this] { return Now(); });
    }
    if (catalog.TotalLevels() == 0)
        return Error {"the song catalogue has no levels"};
    if (Result<void> loaded = LoadSongs(); !loaded)
        return loaded;
    for (int type = 0; type < SongCatalog::kCategories; ++type) {
        for (std::size_t n = 1; n <= catalog.LevelCount(type); ++n) {
            const CatalogLevel& level = *catalog.Level(type, static_cast<int>(n));
            std::string url = json(fmt::format("{}/songs/{}/", context->origin, level.type)).dump();
            url.pop_back(); // the level number and ".mp3" follow inside the string
            replyPieces[&level] = ReplyPieces {fmt::format(R"(,"index":{},"names":{},"url":{})", level.index,
                                                   ordered_json(level.names).dump(), url),
                fmt::format(R"(.mp3","type":{}}})", level.type)};
        }
    }

    const auto route = [&server, this](std::string_view path, void (GameServerRoutes::*handler)(const httplib::Request&, httplib::Response&)) {
        server.Post(fmt::format("{}{}", kBasePath, path),
            [this, handler](const httplib::Request& request, httplib::Response& response) { (this->*handler)(request, response); });
    };
    route("/song/get/user", &GameServerRoutes::Login);
    route("/song/guess/list", &GameServerRoutes::GuessList);
    // A level a player has reached before is answered from memory.
    context->quickRoutes.push_back({fmt::format("POST {}/song/guess/list", kBasePath),
        [this](const ServerContext::QuickRequest& request) -> std::optional<ServerContext::QuickReply> {
            std::optional<LevelAnswer> answer = AnswerLevel(request.body, false);
            if (!answer)
                return std::nullopt;
            ServerContext::QuickReply reply;
            reply.status = answer->status;
            reply.body = std::move(answer->body);
            return reply;
        }});
    // A whole song is sent from memory by the kernel; any other asking of a song is a worker's.
    context->quickRoutes.push_back(
        {"GET /songs/*", [this](const ServerContext::QuickRequest& request) { return QuickSong(request); }, false});
    route("/song/change/type", &GameServerRoutes::ChangeType);
    route("/rank", &GameServerRoutes::RankList);
    route("/turntable/trigger/v2", &GameServerRoutes::Turntable);
    server.Get(R"(/songs/(\d{1,2})/(\d{1,7})\.mp3)",
        [this](const httplib::Request& request, httplib::Response& response) { Song(request, response); });
    Log::Info("game server: {} levels over {} categories, {} song files", catalog.TotalLevels(),
        SongCatalog::kCategories, songs.size());
    if (options.levelFlushEvery.count() > 0 && !flusher.joinable()) {
        stopping = false;
        flusher = std::thread([this, every = options.levelFlushEvery] { FlushEvery(every); });
    }
    return {};
}

// Takes and returns the id the game knows: 10001 is looked up as row 1 and comes back as 10001.
std::optional<GameServerRoutes::Player> GameServerRoutes::FindPlayer(std::int64_t id)
{
    const auto rows = Run(context->database, "SELECT id, song_type FROM gs_players WHERE id = ?1", {id - kPlayerIdBase});
    if (rows.empty())
        return std::nullopt;
    const auto& row = rows.front();
    return Player {std::get<std::int64_t>(row[0]) + kPlayerIdBase, static_cast<int>(std::get<std::int64_t>(row[1]))};
}

void GameServerRoutes::Login(const httplib::Request& request, httplib::Response& response)
{
    const std::optional<json> body = ReadGameRequestBody(request);
    if (!body)
        return BadRequest(response, "the body is not a JSON object");
    const std::string udid = Udid(request, &*body);
    if (udid.empty())
        return BadRequest(response, "no installation id");
    auto& database = context->database;
    if (Run(database, "SELECT 1 FROM gs_players WHERE udid = ?1", {udid}).empty()
        && RefuseOverQuota(*context, ClientQuota::Kind::NewPlayer, request, response))
        return;
    // A row is only inserted when the installation has none: an insert that meets the unique
    // key would still use up an id. Two servers inserting the same installation at once still
    // leave one row (the later insert does nothing).
    Run(database, "INSERT INTO gs_players (udid) SELECT ?1 WHERE NOT EXISTS (SELECT 1 FROM gs_players WHERE udid = ?1)"
        " ON CONFLICT (udid) DO NOTHING", {udid});
    const auto rows = Run(database, "SELECT id, song_type FROM gs_players WHERE udid = ?1", {udid});
    if (rows.empty())
        throw std::runtime_error("login: the player row is missing");
    const std::int64_t id = std::get<std::int64_t>(rows.front()[0]) + kPlayerIdBase;
    if (id > kLastPlayerId)
        throw std::runtime_error("login: every player id is used up");
    KnowPlayer(id);
    ordered_json reply;
    reply["userID"] = id;
    reply["currentSongType"] = std::get<std::int64_t>(rows.front()[1]);
    Reply(response, reply);
}

std::optional<GameServerRoutes::LevelAnswer> GameServerRoutes::AnswerLevel(std::string_view text, bool mayStore)
{
    const std::optional<json> body = ReadGameRequestBody(text);
    if (!body)
        return LevelAnswer {400, ordered_json {{"error", "the body is not a JSON object"}}.dump()};
    const auto userID = Integer(*body, "userID", kFirstPlayerId, kLastPlayerId);
    const auto passID = Integer(*body, "passID", 1, std::numeric_limits<std::int64_t>::max());
    const auto type = Integer(*body, "type", 0, SongCatalog::kCategories - 1);
    if (!userID || !passID || !type)
        return LevelAnswer {400, ordered_json {{"error", "userID, passID and type must be integers in range"}}.dump()};
    // The rank lists show the levels a player has passed, as the game counts them; the level
    // asked for says nothing of it, as the game asks for several ahead. A count the player
    // could not have reached yet (the level asked for or beyond) is not stored.
    const std::optional<std::int64_t> passed
        = Integer(*body, "passedLevels", 0, std::min<std::int64_t>(*passID - 1, kMaxLevel));
    if (passed && *passed > 0 && !AlreadyReached(*userID, *passed)) {
        Noting noting = NoteReached(*userID, *passed);
        if (noting != Noting::Noted && !mayStore)
            return std::nullopt; // what follows waits for the database
        if (noting == Noting::UnknownPlayer && FindPlayer(*userID)) {
            KnowPlayer(*userID);
            noting = NoteReached(*userID, *passed);
        }
        if (noting == Noting::Full) { // write the notes out first
            if (Result<void> flushed = FlushLevels(); !flushed)
                throw std::runtime_error("level: the furthest levels cannot be written: " + flushed.GetError().message);
            noting = NoteReached(*userID, *passed);
            if (noting == Noting::Full)
                throw std::runtime_error("level: the furthest levels are noted faster than they are written");
        }
    }
    const CatalogLevel* level = *passID > kMaxLevel ? nullptr : catalog.Level(static_cast<int>(*type), static_cast<int>(*passID));
    if (!level) // the game takes this as the end of the server's levels
        return LevelAnswer {404, ordered_json {{"error", "no such level"}}.dump()};
    if (const auto pieces = replyPieces.find(level); pieces != replyPieces.end())
        return LevelAnswer {200, fmt::format(R"({{"passID":{}{}{}{})", *passID, pieces->second.middle, *passID, pieces->second.end)};
    return LevelAnswer {200, LevelReply(*level, static_cast<int>(*passID), context->origin).dump()};
}

void GameServerRoutes::GuessList(const httplib::Request& request, httplib::Response& response)
{
    std::optional<LevelAnswer> answer = AnswerLevel(request.body, false);
    if (!answer) {
        // When the request is handed over, this call leaves the response alone. Otherwise the work
        // goes on here, and the second AnswerLevel may write to the database.
        if (ConnectionGate::HandToWorker())
            return; // storing the level waits for the database
        answer = AnswerLevel(request.body, true);
    }
    response.status = answer->status;
    response.set_content(std::move(answer->body), "application/json");
}

// The cache has a fixed number of slots, shared by ids with the same remainder, so the id is
// compared as well. A false may just mean that another player took the slot; it costs a trip to
// the database but loses nothing.
bool GameServerRoutes::AlreadyReached(std::int64_t userID, std::int64_t level)
{
    const KnownBest& slot = knownBest[static_cast<std::size_t>(userID) % knownBest.size()];
    std::lock_guard lock(knownMutex);
    return slot.id == userID && slot.level >= level;
}

void GameServerRoutes::KnowPlayer(std::int64_t userID)
{
    const auto bit = static_cast<std::size_t>(userID - kPlayerIdBase);
    std::lock_guard lock(notedMutex);
    if (knownPlayers.size() <= bit / 64)
        knownPlayers.resize(bit / 64 + 1);
    knownPlayers[bit / 64] |= std::uint64_t {1} << (bit % 64);
}

GameServerRoutes::Noting GameServerRoutes::NoteReached(std::int64_t userID, std::int64_t level)
{
    {
        std::lock_guard lock(notedMutex);
        const auto bit = static_cast<std::size_t>(userID - kPlayerIdBase);
        if (bit / 64 >= knownPlayers.size() || !(knownPlayers[bit / 64] >> (bit % 64) & 1))
            return Noting::UnknownPlayer;
        const auto key = std::make_pair(WeekDays(Now()), userID);
        const auto found = noted.find(key);
        if (found == noted.end()) {
            if (noted.size() >= kMaxNotedLevels)
                return Noting::Full;
            noted.emplace(key, level);
        } else {
            found->second = std::max(found->second, level);
        }
    }
    std::lock_guard lock(knownMutex);
    KnownBest& slot = knownBest[static_cast<std::size_t>(userID) % knownBest.size()];
    if (slot.id != userID || slot.level < level)
        slot = KnownBest {userID, level};
    return Noting::Noted;
}

void GameServerRoutes::ChangeType(const httplib::Request& request, httplib::Response& response)
{
    const std::optional<json> body = ReadGameRequestBody(request);
    if (!body)
        return BadRequest(response, "the body is not a JSON object");
    const auto userID = Integer(*body, "userID", kFirstPlayerId, kLastPlayerId);
    // The type may be any int here, so that an unknown category gets a normal reply with result
    // false and the player's current category, rather than a 400.
    const auto type = Integer(*body, "type", std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    if (!userID || !type)
        return BadRequest(response, "userID must be a player id and type an integer");
    const std::optional<Player> player = FindPlayer(*userID);
    ordered_json reply;
    const bool accepted = player && *type >= 0 && *type < SongCatalog::kCategories;
    if (accepted)
        Run(context->database, "UPDATE gs_players SET song_type = ?2 WHERE id = ?1", {*userID - kPlayerIdBase, *type});
    reply["result"] = accepted;
    // A refused change reports the stored category, or 0 when there is no such player.
    reply["currentSongType"] = accepted ? static_cast<int>(*type) : (player ? player->songType : 0);
    Reply(response, reply);
}

// A clock given in the options replaces the system's, which lets the days and weeks of the wheel
// and the ranking be set from outside.
std::chrono::system_clock::time_point GameServerRoutes::Now() const
{
    return options.now ? options.now() : std::chrono::system_clock::now();
}

void GameServerRoutes::RankList(const httplib::Request& request, httplib::Response& response)
{
    const std::optional<json> body = ReadGameRequestBody(request);
    if (!body)
        return BadRequest(response, "the body is not a JSON object");
    const auto userID = Integer(*body, "userID", kFirstPlayerId, kLastPlayerId);
    const auto rankType = Integer(*body, "rankType", 1, 2);
    if (!userID || !rankType)
        return BadRequest(response, "userID must be a player id and rankType 1 or 2");
    // What has been noted and not written yet shows too (a player sees its own progress).
    if (NotedLevels() > 0)
        (void)FlushLevels(); // a failure is logged; the list shows what is stored
    auto& store = context->database;
    // Overall: the furthest level passed. Weekly: the levels gained since the week began.
    // Players who have not played (or not this week) are not listed. Ties go by id.
    const bool overall = *rankType == 1;
    const std::string board = overall ? std::string(kOverallBoard) : WeekUtc(Now());
    std::vector<ServerDatabase::Value> boardParameter;
    if (!overall)
        boardParameter.emplace_back(board);
    const std::string top = overall
        ? fmt::format("SELECT id, best_level FROM gs_players WHERE best_level > 0 ORDER BY best_level DESC, id LIMIT {}", kRankRows)
        : fmt::format("SELECT player, gained FROM gs_week WHERE week = ?1 AND gained > 0 ORDER BY gained DESC, player LIMIT {}", kRankRows);
    ordered_json rows = ordered_json::array();
    for (const auto& row : Run(store, top, boardParameter)) {
        const std::int64_t id = std::get<std::int64_t>(row[0]) + kPlayerIdBase;
        ordered_json entry;
        entry["nickname"] = InventedNickname(id);
        entry["icon"] = std::to_string(id % 10);
        entry["param"] = static_cast<double>(std::get<std::int64_t>(row[1]));
        entry["rankType"] = static_cast<int>(*rankType);
        rows.push_back(std::move(entry));
    }
    // The player's own place among everyone listed, as the list orders, and its own value; 0
    // and 0 when not listed. The players above are the sum of those counted at higher values.
    int selfRank = 0;
    double selfParam = 0;
    const std::int64_t self = *userID - kPlayerIdBase;
    const std::optional<std::int64_t> value = overall
        ? ServerDatabase::FirstInteger(Run(store, "SELECT best_level FROM gs_players WHERE id = ?1 AND best_level > 0", {self}))
        : ServerDatabase::FirstInteger(
              Run(store, "SELECT gained FROM gs_week WHERE week = ?1 AND player = ?2 AND gained > 0", {board, self}));
    if (value) {
        const std::int64_t above = ServerDatabase::FirstInteger(Run(store,
            "SELECT CAST(coalesce(sum(players), 0) AS BIGINT) FROM gs_rank_counts WHERE board = ?1 AND value > ?2", {board, *value}))
                                       .value_or(0);
        const std::int64_t tiedBefore = ServerDatabase::FirstInteger(overall
                ? Run(store, "SELECT count(*) FROM gs_players WHERE best_level = ?1 AND id < ?2", {*value, self})
                : Run(store, "SELECT count(*) FROM gs_week WHERE week = ?1 AND gained = ?2 AND player < ?3", {board, *value, self}))
                                            .value_or(0);
        selfParam = static_cast<double>(*value);
        selfRank = static_cast<int>(above + tiedBefore + 1);
    }
    ordered_json reply;
    reply["selfRank"] = selfRank;
    reply["selfParam"] = selfParam;
    reply["rankList"] = std::move(rows);
    Reply(response, reply);
}

namespace {

constexpr const char* kSpinsOfTheDay = "SELECT spins FROM gs_wheel WHERE udid = ?1 AND day = ?2";

// No row means no spin yet today, so the full allowance is left. A failed read is logged and
// counts as none left, and the result does not go below zero.
int LeftOf(const Result<std::vector<ServerDatabase::Row>>& rows, std::string_view udid)
{
    if (!rows) {
        Log::Error("turntable: the spins of {} cannot be read: {}", udid, rows.GetError().message);
        return 0;
    }
    const std::int64_t spent = ServerDatabase::FirstInteger(rows.Value()).value_or(0);
    return static_cast<int>(std::max<std::int64_t>(0, GameServerRoutes::kSpinsPerDay - spent));
}

} // namespace

int GameServerRoutes::SpinsLeft(const std::string& udid)
{
    // Until Register has run there is no database to ask, and the full allowance is reported.
    if (!context)
        return kSpinsPerDay;
    return LeftOf(context->database.Query(kSpinsOfTheDay, {udid, DayUtc(Now())}), udid);
}

// Reads through the caller's transaction, so the count fits with what that transaction does before
// and after it.
int GameServerRoutes::SpinsLeft(ServerDatabase::Transaction& transaction, const std::string& udid)
{
    return LeftOf(transaction.Query(kSpinsOfTheDay, {udid, DayUtc(Now())}), udid);
}

void GameServerRoutes::Turntable(const httplib::Request& request, httplib::Response& response)
{
    if (!ReadGameRequestBody(request))
        return BadRequest(response, "the body is not a JSON object");
    const std::string udid = Udid(request, nullptr);
    if (udid.empty())
        return BadRequest(response, "no installation id");
    const std::string day = DayUtc(Now());
    auto& database = context->database;
    // A spin may credit cash, which opens an account for an installation the ledger does not
    // know yet: that takes from the client's quota of new accounts, as the cash routes do.
    if (Result<std::vector<ServerDatabase::Row>> known = database.Query("SELECT 1 FROM cash_accounts WHERE udid = ?1", {udid});
        known && known->empty() && RefuseOverQuota(*context, ClientQuota::Kind::NewAccount, request, response))
        return;
    Run(database, "INSERT INTO gs_wheel (udid, day, spins, cash) VALUES (?1, ?2, 0, 0) ON CONFLICT DO NOTHING", {udid, day});
    // Counting the spin and checking the day's limit in one statement: two spins at once
    // cannot both take the last one.
    const auto counted = Run(database,
        "UPDATE gs_wheel SET spins = spins + 1 WHERE udid = ?1 AND day = ?2 AND spins < ?3 RETURNING spins",
        {udid, day, static_cast<std::int64_t>(kSpinsPerDay)});
    const std::optional<std::int64_t> spins = ServerDatabase::FirstInteger(counted);
    if (!spins) {
        response.set_content("TIP:今日转盘次数已用完", "text/plain; charset=utf-8");
        return;
    }
    int area = 1;
    {
        std::lock_guard lock(randomMutex);
        std::discrete_distribution<int> draw(kSlotWeights.begin(), kSlotWeights.end());
        area = draw(random) + 1;
    }
    double balance = 0;
    if (options.cash) {
        // One credit per spin of the day: a spin's reference is its day and number.
        const std::string reference = fmt::format("{}#{}", day, *spins);
        Result<double> after
            = area == kCashArea ? options.cash->Credit(udid, kCashPrize, reference) : options.cash->Balance(udid);
        if (!after)
            throw std::runtime_error("turntable: the cash ledger failed: " + after.GetError().message);
        balance = after.Value();
    }
    ordered_json reply;
    reply["areaID"] = area;
    reply["surplusTurntableNum"] = kSpinsPerDay - *spins;
    reply["sumCash"] = balance;
    Reply(response, reply);
}

void GameServerRoutes::Song(const httplib::Request& request, httplib::Response& response)
{
    const int type = std::stoi(request.matches[1].str());
    const int passID = std::stoi(request.matches[2].str());
    const CatalogLevel* level = catalog.Level(type, passID);
    // An unknown level and a level whose song was not loaded both end as the same 404.
    const auto found = level ? songs.find(level->song) : songs.end();
    if (found == songs.end()) {
        response.status = 404;
        return;
    }
    if (breakTransfers) {
        response.status = 503;
        return;
    }
    std::shared_ptr<const SongBytes> bytes = found->second;
    const RangeAnswer range = AnswerRange(request.get_header_value(std::string(RequestFramer::kRangeHeader)), bytes->size());
    if (range.kind == RangeKind::Unsatisfiable) {
        response.status = 416;
        response.set_header("Content-Range", fmt::format("bytes */{}", bytes->size()));
        return;
    }
    ++transfersStarted;
    response.set_header("Accept-Ranges", "bytes");
    // Both ends are included, so the length passed below is last - first + 1: bytes 10 to 19 are
    // 10 bytes.
    ByteSpan span {0, bytes->size() - 1};
    if (range.kind == RangeKind::Span) {
        span = range.span;
        response.status = 206;
        response.set_header("Content-Range", fmt::format("bytes {}-{}/{}", span.first, span.last, bytes->size()));
    }
    // The provider runs after this handler has returned, so it captures the shared pointer itself,
    // which keeps the song's memory and descriptor open until the transfer ends.
    response.set_content_provider(span.last - span.first + 1, "audio/mpeg",
        [this, bytes, first = span.first](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (const int delay = chunkDelayMs; delay > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            if (breakTransfers)
                return false; // the connection drops in the middle of the body
            // One call sends at most chunkBytes; the library calls again with a larger offset
            // until the whole length has gone out. The delay and the break flag are therefore
            // looked at before each piece.
            const std::size_t piece = std::min(length, options.chunkBytes);
            // The offset counts from the start of the span, so first is added for the position in
            // the song. The file position here and the pointer below must name the same byte.
            const ConnectionGate::SameAsFile fromFile(bytes->Handle(), first + offset);
            return sink.write(bytes->data() + first + offset, piece);
        });
}

std::optional<ServerContext::QuickReply> GameServerRoutes::QuickSong(const ServerContext::QuickRequest& request)
{
    // Only what the route's pattern takes ("/songs/<1-2 digits>/<1-7 digits>.mp3"), whole, and
    // with no transfer slowed or broken on purpose; the router answers the rest.
    if (chunkDelayMs > 0 || breakTransfers)
        return std::nullopt;
    const auto digits = [](std::string_view text, std::size_t most) {
        return !text.empty() && text.size() <= most && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    constexpr std::string_view kPrefix = "/songs/";
    constexpr std::string_view kSuffix = ".mp3";
    std::string_view path = request.path;
    if (!path.starts_with(kPrefix) || !path.ends_with(kSuffix))
        return std::nullopt;
    // The prefix ends in a slash and the suffix holds none, so the two cannot overlap and the
    // length cannot wrap round.
    path = path.substr(kPrefix.size(), path.size() - kPrefix.size() - kSuffix.size());
    const std::size_t slash = path.find('/');
    // Besides matching the route, the limits of 2 and 7 digits keep the std::stoi calls below
    // within an int.
    if (slash == std::string_view::npos || !digits(path.substr(0, slash), 2) || !digits(path.substr(slash + 1), 7))
        return std::nullopt;
    for (std::size_t at = 0; at < request.head.size();) {
        const std::size_t end = std::min(request.head.find("\r\n", at), request.head.size());
        // A line without a colon would find one in a later line, so the name is cut at the end of
        // its own line.
        const std::string_view name = request.head.substr(at, std::min(request.head.find(':', at), end) - at);
        if (name.size() == RequestFramer::kRangeHeader.size()
            && std::equal(name.begin(), name.end(), RequestFramer::kRangeHeader.begin(),
                [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); }))
            return std::nullopt; // a range is the router's
        at = end + 2;
    }
    const CatalogLevel* level = catalog.Level(std::stoi(std::string(path.substr(0, slash))), std::stoi(std::string(path.substr(slash + 1))));
    const auto found = level ? songs.find(level->song) : songs.end();
    // A song that has no file in memory cannot be sent by descriptor; Song sends it from plain
    // memory.
    if (found == songs.end() || found->second->Handle() < 0)
        return std::nullopt;
    ++transfersStarted;
    ServerContext::QuickReply reply;
    reply.contentType = "audio/mpeg";
    reply.fields.emplace_back("Accept-Ranges", "bytes");
    reply.file = found->second->Handle();
    reply.fileLength = found->second->size();
    // The reply shares ownership of the song, so the descriptor stays open while the reply exists.
    reply.fileOwner = found->second;
    return reply;
}

std::filesystem::path GameServerRoutes::DefaultSongsDir()
{
    const std::filesystem::path assets = ShippedFiles::Assets();
    return assets.empty() ? assets : assets / "LocalMusic";
}

std::filesystem::path GameServerRoutes::DefaultCatalog()
{
    const std::filesystem::path songs = DefaultSongsDir();
    return songs.empty() ? songs : songs.parent_path() / "DemoMusic" / "catalog.json";
}

// A catalogue named in the options wins, then the demo catalogue if its file exists, and else one
// is generated from the songs directory. A named catalogue that fails to load is an error and does
// not fall back to the others.
Result<std::unique_ptr<GameServerRoutes>> GameServerRoutes::ForOptions(const ServerOptions& options)
{
    std::error_code error;
    const std::filesystem::path demo = DefaultCatalog();
    Result<SongCatalog> catalog = !options.catalog.empty() ? SongCatalog::Load(options.catalog)
        : !demo.empty() && std::filesystem::is_regular_file(demo, error) ? SongCatalog::Load(demo)
                                                                        : SongCatalog::Generate(DefaultSongsDir());
    if (!catalog)
        return catalog.GetError();
    return std::make_unique<GameServerRoutes>(std::move(catalog.Value()));
}
