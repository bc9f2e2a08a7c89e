#include "server/cash_server_routes.h"

#include "engine/core/random.h"
#include "engine/core/text.h"
#include "server/cash_ledger.h"
#include "server/game_request_body.h"
#include "server/server_database.h"
#include "server/server_options.h"

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS cs_players (
    account INTEGER PRIMARY KEY REFERENCES cash_accounts (id),
    offers INTEGER NOT NULL DEFAULT 0,
    pending_fen INTEGER,
    last_offer_ms INTEGER,
    offer_day TEXT NOT NULL DEFAULT '',
    offers_today INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS cs_withdrawals (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account INTEGER NOT NULL REFERENCES cash_accounts (id),
    uuid TEXT UNIQUE NOT NULL,
    fen INTEGER NOT NULL,
    at_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS cs_withdrawal_orders (
    withdrawal INTEGER PRIMARY KEY REFERENCES cs_withdrawals (id),
    account INTEGER NOT NULL REFERENCES cash_accounts (id),
    request_id TEXT,
    payee_name TEXT NOT NULL,
    payee_phone TEXT NOT NULL,
    payee_account TEXT NOT NULL,
    status TEXT NOT NULL,
    reply TEXT NOT NULL,
    UNIQUE (account, request_id));
)";
constexpr std::string_view kRedPacketKind = "red packet";
constexpr std::string_view kWithdrawalKind = "withdrawal";
// Installation ids are a GUID and a millisecond count; anything much longer is not one.
constexpr std::size_t kMaxUdidLength = 128;
// A balance under this is a new player's: the first red packet is a larger one.
constexpr std::int64_t kNewPlayerFen = 50;
constexpr const char* kTooLittleTip = "余额不足，暂时无法提现";
constexpr const char* kIncompleteTip = "提现信息不完整，请填写姓名、账号和手机号";
constexpr const char* kPhoneTip = "手机号格式不正确";
// Nothing is paid out: an accepted withdrawal is an order kept for the record only.
constexpr const char* kSimulatedStatus = "simulated";
// Longer fields than these are not a name, an account or a request id.
constexpr std::size_t kMaxFieldLength = 128;
// A withdrawal's id is "W", its row number in this many base-36 digits, then six digits of
// the account. The game shows the first eight characters: the number alone, so every order reads
// differently, and fixed in width, so the ids sort in the order the orders were made (digits
// come before letters). The numbers are counted from "A000000": stored ids of the older form
// ("W", eight decimal digits, the account) have a digit there, so every new id sorts after
// them and equals none. Room for 26 × 36^6, some 56 billion orders.
constexpr int kOrderDigits = 7;
constexpr std::string_view kBase36 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::int64_t kRadix = 36;
// One step of the first of the seven digits.
constexpr std::int64_t kFirstDigitStep = kRadix * kRadix * kRadix * kRadix * kRadix * kRadix;
constexpr std::int64_t kFirstNumber = 10 * kFirstDigitStep; // "A000000"
constexpr std::int64_t kNumbers = 26 * kFirstDigitStep; // "A000000" to "ZZZZZZZ"

/// A text field of the body, or empty when it is absent, not a string, or too long.
std::string TextField(const json& body, std::string_view key)
{
    const auto found = body.find(key);
    if (found == body.end() || !found->is_string())
        return {};
    std::string value = found->get<std::string>();
    // The length is in bytes: at three bytes a character, a Chinese name of up to 42 characters
    // fits.
    return value.size() > kMaxFieldLength ? std::string {} : value;
}

/// The id of the withdrawal kept as row `order` (counted over every account) for an account;
/// none once the numbers run out.
std::optional<std::string> WithdrawalUuid(std::int64_t order, std::int64_t account)
{
    if (order < 0 || order >= kNumbers)
        return std::nullopt;
    std::int64_t number = kFirstNumber + order;
    std::string digits(kOrderDigits, '0');
    for (auto at = digits.rbegin(); at != digits.rend(); ++at, number /= kRadix)
        *at = kBase36[static_cast<std::size_t>(number % kRadix)];
    return fmt::format("W{}{:06}", digits, account % 1'000'000);
}

/// Whether the body's request id is one the server can keep: absent, or a text no longer
/// than the column's limit (an empty one is none).
bool KeepableRequestId(const json& body)
{
    const auto found = body.find("requestId");
    if (found == body.end() || found->is_null())
        return true;
    return found->is_string() && found->get_ref<const std::string&>().size() <= kMaxFieldLength;
}

/// A mainland mobile number: 11 digits, the first a 1.
bool IsPhoneNumber(std::string_view phone)
{
    // The length is tested first, so front() is not reached on an empty text.
    return phone.size() == 11 && phone.front() == '1'
        && std::all_of(phone.begin(), phone.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void BadRequest(httplib::Response& response, std::string_view reason)
{
    response.status = 400;
    response.set_content(ordered_json {{"error", reason}}.dump(), "application/json");
}

using Strings::DayUtc;

std::int64_t Milliseconds(std::chrono::system_clock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// NULL and any other type both give an empty optional; callers add value_or(0) where a number is
// required.
std::optional<std::int64_t> IntegerOrNull(const ServerDatabase::Value& value)
{
    if (const auto* number = std::get_if<std::int64_t>(&value))
        return *number;
    return std::nullopt;
}

/// A statement whose failure fails the whole request.
Result<std::vector<ServerDatabase::Row>> Run(ServerDatabase::Transaction& transaction, std::string_view sql,
    const std::vector<ServerDatabase::Value>& parameters = {})
{
    return transaction.Query(sql, parameters);
}

/// The cash server's row of a player.
struct PlayerRow {
    // Offers made so far, and so also the number of the latest one; Open builds the ledger
    // reference from it.
    std::int64_t offers = 0;
    // Empty when no red packet is waiting to be opened.
    std::optional<std::int64_t> pendingFen;
    // Empty until the first offer, which therefore needs no waiting time.
    std::optional<std::int64_t> lastOfferMs;
    std::string offerDay;
    // Belongs to offerDay and is out of date on any other day; LookAd then reads it as 0.
    std::int64_t offersToday = 0;
};

Result<PlayerRow> ReadPlayer(ServerDatabase::Transaction& transaction, std::int64_t account)
{
    // Makes the row on a player's first request and leaves an existing one untouched, so the
    // SELECT below should find one.
    if (auto made = Run(transaction, "INSERT INTO cs_players (account) VALUES (?1) ON CONFLICT DO NOTHING", {account}); !made)
        return made.GetError();
    auto rows = Run(transaction,
        "SELECT offers, pending_fen, last_offer_ms, offer_day, offers_today FROM cs_players WHERE account = ?1", {account});
    if (!rows)
        return rows.GetError();
    if (rows->empty())
        return Error {fmt::format("cash server: the row of account {} is missing", account)};
    // The indexes follow the column order of the SELECT above; change both together.
    const ServerDatabase::Row& row = rows->front();
    PlayerRow player;
    player.offers = IntegerOrNull(row[0]).value_or(0);
    player.pendingFen = IntegerOrNull(row[1]);
    player.lastOfferMs = IntegerOrNull(row[2]);
    if (const auto* day = std::get_if<std::string>(&row[3]))
        player.offerDay = *day;
    player.offersToday = IntegerOrNull(row[4]).value_or(0);
    return player;
}

} // namespace

/// One request on its way through a handler, inside its transaction.
struct CashServerRoutes::Exchange {
    ServerDatabase::Transaction& transaction;
    const json& body;
    const std::string& udid;
    std::int64_t account = 0;
    std::chrono::system_clock::time_point now;
    ordered_json reply;
    std::int64_t creditedFen = 0;
    std::int64_t balanceFen = 0;
    /// Set by a handler that refuses the request as malformed: the reply is a 400 with this
    /// reason, and the handler has written nothing.
    std::optional<std::string> badRequest;
};

CashServerRoutes::CashServerRoutes()
    : CashServerRoutes(Options {})
{
}

// The seed is read through this->options because the parameter of the same name has already been
// moved from. Members are initialised in declaration order, so options has to be declared before
// seed.
CashServerRoutes::CashServerRoutes(Options options)
    : options(std::move(options))
    , seed(this->options.seed ? *this->options.seed : std::random_device {}())
{
}

std::int64_t CashServerRoutes::OfferAmount(std::uint64_t seed, std::int64_t account, std::int64_t offer, std::int64_t balanceFen)
{
    // A stream per offer, keyed by the server's seed, the account and the offer, so an amount
    // does not depend on the order players ask in; seeding one costs four words of mixing.
    Random draw(seed ^ (static_cast<std::uint64_t>(account) * 0x9E3779B97F4A7C15ull)
        ^ (static_cast<std::uint64_t>(offer) * 0xC2B2AE3D27D4EB4Full));
    if (balanceFen < kNewPlayerFen)
        return draw.Range(30, 81);
    return draw.Range(1, 31);
}

Result<void> CashServerRoutes::ReadConfig(const ordered_json& document, Options& options)
{
    const auto section = document.find(kConfigSection);
    if (section == document.end())
        return {};
    if (!section->is_object())
        return Error {fmt::format("\"{}\" is not an object", kConfigSection)};
    // A week between offers, or a million a day, is as good as none and as many as asked.
    const auto whole = [&section](std::string_view key, std::int64_t most) -> Result<std::optional<std::int64_t>> {
        const auto found = section->find(key);
        if (found == section->end())
            return std::optional<std::int64_t> {};
        if (!found->is_number_integer() || found->get<std::int64_t>() < 0 || found->get<std::int64_t>() > most)
            return Error {fmt::format("\"{}\".\"{}\" wants a whole number from 0 to {}, not {}", kConfigSection, key,
                most, found->dump())};
        return std::optional<std::int64_t> {found->get<std::int64_t>()};
    };
    Result<std::optional<std::int64_t>> interval = whole("redPacketInterval", 7 * 24 * 3600);
    if (!interval)
        return interval.GetError();
    Result<std::optional<std::int64_t>> perDay = whole("redPacketsPerDay", 1'000'000);
    if (!perDay)
        return perDay.GetError();
    if (*interval)
        options.offerInterval = std::chrono::seconds(**interval);
    if (*perDay)
        options.offersPerDay = static_cast<int>(**perDay);
    return {};
}

std::chrono::system_clock::time_point CashServerRoutes::Now() const
{
    // A clock set in the options replaces the system clock, which lets the waiting time and the
    // daily limit be driven by hand.
    return options.now ? options.now() : std::chrono::system_clock::now();
}

Result<void> CashServerRoutes::Register(httplib::Server& server, ServerContext& serverContext)
{
    // Set first, because MakeCipher reads the server options through it.
    context = &serverContext;
    Result<PersonalDataCipher> made = MakeCipher();
    if (!made)
        return made.GetError();
    // Filled before any route exists, because Withdraw uses the cipher without testing for it.
    cipher.emplace(std::move(made.Value()));
    // The ledger's tables come first: both tables and orders of this schema refer to
    // cash_accounts.
    if (Result<void> ledger = CashLedger::CreateTables(context->database); !ledger)
        return ledger;
    static constexpr ServerDatabase::Migration kSteps[] = {{1, kSchema}};
    if (Result<void> schema = context->database.Migrate("cash server", kSteps); !schema)
        return schema;
    // The inner lambda copies the handler, since the parameter is gone once route returns. It also
    // keeps this, so the object must live as long as the server can call its routes.
    const auto route = [&server, this](std::string_view path, Handler handler) {
        server.Post(fmt::format("{}/{}", kBasePath, path),
            [this, handler](const httplib::Request& request, httplib::Response& response) {
                Serve(request, response, handler);
            });
    };
    route("login/v2", &CashServerRoutes::Login);
    route("look/ad/v2", &CashServerRoutes::LookAd);
    route("cash/v2", &CashServerRoutes::Open);
    route("cash/trigger/v2", &CashServerRoutes::Withdraw);
    route("cash/record/v2", &CashServerRoutes::Record);
    return {};
}

// Picks the first source that applies: a key in the options, a key file, a file beside the
// database, and a random key when no database path is given. A Postgres target without a key or
// key file is an error, which makes Register fail.
Result<PersonalDataCipher> CashServerRoutes::MakeCipher() const
{
    if (options.personalDataKey)
        return PersonalDataCipher(*options.personalDataKey);
    const ServerOptions& server = context->options;
    if (!server.cashKeyFile.empty())
        return PersonalDataCipher::FromKeyFile(server.cashKeyFile, true);
    // Every server of a shared database must seal with the same key, and a database's address
    // is no place to put a file (it may hold a password).
    if (ServerDatabase::IsPostgresTarget(server.database.native()))
        return Error {"a database shared by several servers needs --cash-key-file, the same key file for every one"};
    if (!server.database.empty()) {
        std::filesystem::path file = server.database;
        // Appends to the file name without a separator: "cash.db" becomes "cash.db.cashkey".
        file += ".cashkey";
        return PersonalDataCipher::FromKeyFile(file, true);
    }
    return PersonalDataCipher::WithRandomKey();
}

void CashServerRoutes::Serve(const httplib::Request& request, httplib::Response& response, Handler handler)
{
    const std::string udid = request.get_header_value("deviceudid");
    if (udid.empty() || udid.size() > kMaxUdidLength)
        return BadRequest(response, "no installation id");
    const std::optional<json> body = ReadGameRequestBody(request);
    if (!body)
        return BadRequest(response, "the body is not a JSON object");
    if (Result<std::vector<ServerDatabase::Row>> known = context->database.Query("SELECT 1 FROM cash_accounts WHERE udid = ?1", {udid});
        known && known->empty() && RefuseOverQuota(*context, ClientQuota::Kind::NewAccount, request, response))
        return;
    ordered_json reply;
    std::int64_t creditedFen = 0;
    std::int64_t balanceFen = 0;
    std::optional<std::string> badRequest;
    Result<void> done = context->database.Immediate([&](ServerDatabase::Transaction& transaction) -> Result<void> {
        Result<std::int64_t> account = CashLedger::AccountFor(transaction, udid);
        if (!account)
            return account.GetError();
        Exchange exchange {transaction, *body, udid, *account, Now(), {}, 0, 0, std::nullopt};
        if (Result<void> handled = (this->*handler)(exchange); !handled)
            return handled;
        reply = std::move(exchange.reply);
        creditedFen = exchange.creditedFen;
        balanceFen = exchange.balanceFen;
        badRequest = std::move(exchange.badRequest);
        return {};
    });
    // The server turns this into a 500: nothing of the request was kept.
    if (!done)
        throw std::runtime_error(done.GetError().message);
    if (badRequest)
        return BadRequest(response, *badRequest);
    if (creditedFen > 0 && options.afterCredit)
        options.afterCredit(udid, creditedFen, balanceFen);
    response.set_content(reply.dump(), "application/json");
}

Result<void> CashServerRoutes::Login(Exchange& exchange)
{
    Result<PlayerRow> player = ReadPlayer(exchange.transaction, exchange.account);
    if (!player)
        return player.GetError();
    Result<std::int64_t> balance = CashLedger::Balance(exchange.transaction, exchange.account);
    if (!balance)
        return balance.GetError();
    // The game sees the account number shifted by a fixed base, not the database id itself.
    exchange.reply["id"] = exchange.account + kPlayerIdBase;
    exchange.reply["hasRedPacket"] = player->pendingFen.has_value();
    exchange.reply["sumCash"] = CashLedger::Yuan(*balance);
    // The hook gets this request's transaction, so its count is read together with the balance;
    // without a hook the game is told 0.
    exchange.reply["surplusTurntableNum"] = options.wheelSpinsLeft ? options.wheelSpinsLeft(exchange.transaction, exchange.udid) : 0;
    exchange.reply["cashLimit"] = options.cashLimit;
    return {};
}

Result<void> CashServerRoutes::LookAd(Exchange& exchange)
{
    Result<PlayerRow> player = ReadPlayer(exchange.transaction, exchange.account);
    if (!player)
        return player.GetError();
    // A packet not yet opened is announced again without a new draw, so repeated requests neither
    // stack packets nor change the amount.
    if (player->pendingFen) {
        exchange.reply["hasRedPacket"] = true;
        return {};
    }
    const std::int64_t nowMs = Milliseconds(exchange.now);
    const std::string today = DayUtc(exchange.now);
    // Five offers stored under another day count as 0 here, and the update below then stores 1
    // with today's date.
    const std::int64_t offersToday = player->offerDay == today ? player->offersToday : 0;
    const auto intervalMs = std::chrono::duration_cast<std::chrono::milliseconds>(options.offerInterval).count();
    // With an interval of 30 s and the last offer at 100000 ms, a request at 129999 is too early
    // and one at 130000 passes.
    const bool waited = !player->lastOfferMs || nowMs - *player->lastOfferMs >= intervalMs;
    // Nothing is written on this path, so asking too early does not lengthen the wait.
    if (!waited || offersToday >= options.offersPerDay) {
        exchange.reply["hasRedPacket"] = false;
        return {};
    }
    Result<std::int64_t> balance = CashLedger::Balance(exchange.transaction, exchange.account);
    if (!balance)
        return balance.GetError();
    const std::int64_t offer = player->offers + 1;
    const std::int64_t amount = OfferAmount(seed, exchange.account, offer, *balance);
    // The number, the amount and the limits change in one statement. The amount is fixed here, and
    // Open pays what is stored without drawing again.
    auto stored = Run(exchange.transaction,
        "UPDATE cs_players SET offers = ?2, pending_fen = ?3, last_offer_ms = ?4, offer_day = ?5, offers_today = ?6 "
        "WHERE account = ?1",
        {exchange.account, offer, amount, nowMs, today, offersToday + 1});
    if (!stored)
        return stored.GetError();
    exchange.reply["hasRedPacket"] = true;
    return {};
}

Result<void> CashServerRoutes::Open(Exchange& exchange)
{
    Result<PlayerRow> player = ReadPlayer(exchange.transaction, exchange.account);
    if (!player)
        return player.GetError();
    std::int64_t credited = 0;
    // With nothing pending the request still succeeds: it credits 0 and reports the current
    // balance.
    if (player->pendingFen) {
        // The offer number makes the reference unique: a fourth offer of 35 fen is posted as "red
        // packet", "offer-4", +35.
        Result<bool> posted = CashLedger::Post(exchange.transaction, exchange.account, *player->pendingFen,
            kRedPacketKind, fmt::format("offer-{}", player->offers), Milliseconds(exchange.now));
        if (!posted)
            return posted.GetError();
        // False means the offer is already in the ledger; credited stays 0, but the packet is
        // still cleared below.
        if (*posted)
            credited = *player->pendingFen;
        auto cleared = Run(exchange.transaction, "UPDATE cs_players SET pending_fen = NULL WHERE account = ?1", {exchange.account});
        if (!cleared)
            return cleared.GetError();
    }
    // Read after the post, so it already includes the credited amount.
    Result<std::int64_t> balance = CashLedger::Balance(exchange.transaction, exchange.account);
    if (!balance)
        return balance.GetError();
    exchange.creditedFen = credited;
    exchange.balanceFen = *balance;
    exchange.reply["redMoney"] = CashLedger::Yuan(credited);
    exchange.reply["sumCash"] = CashLedger::Yuan(*balance);
    exchange.reply["hasRedPacket"] = false;
    exchange.reply["isIndulge"] = false;
    return {};
}

Result<void> CashServerRoutes::Withdraw(Exchange& exchange)
{
    // A request sent again (the game retrying after a lost reply) gets the first reply and
    // takes nothing more; an id that could not be kept would let a second one through.
    if (!KeepableRequestId(exchange.body)) {
        exchange.badRequest = fmt::format("the request id is not a text of at most {} characters", kMaxFieldLength);
        return {};
    }
    const std::string requestId = TextField(exchange.body, "requestId");
    if (!requestId.empty()) {
        auto earlier = Run(exchange.transaction,
            "SELECT reply FROM cs_withdrawal_orders WHERE account = ?1 AND request_id = ?2", {exchange.account, requestId});
        if (!earlier)
            return earlier.GetError();
        if (!earlier->empty()) {
            exchange.reply = ordered_json::parse(std::get<std::string>(earlier->front()[0]));
            return {};
        }
    }
    Result<std::int64_t> balance = CashLedger::Balance(exchange.transaction, exchange.account);
    if (!balance)
        return balance.GetError();
    const auto refuse = [&](const char* tip) {
        exchange.reply["isCash"] = false;
        exchange.reply["surplusCash"] = CashLedger::Yuan(*balance);
        exchange.reply["uuid"] = "";
        exchange.reply["TIP"] = tip;
        return Result<void> {};
    };
    const std::string name = TextField(exchange.body, "realName");
    const std::string payeeAccount = TextField(exchange.body, "aliPayAccount");
    const std::string phone = TextField(exchange.body, "phoneNumber");
    if (name.empty() || payeeAccount.empty() || phone.empty())
        return refuse(kIncompleteTip);
    if (!IsPhoneNumber(phone))
        return refuse(kPhoneTip);
    const auto asked = exchange.body.find("cashNum");
    const double yuan = asked != exchange.body.end() && asked->is_number() ? asked->get<double>() : 0.0;
    const double fenAsked = std::round(yuan * static_cast<double>(CashLedger::kFenPerYuan));
    const std::int64_t limitFen = std::int64_t {options.cashLimit} * CashLedger::kFenPerYuan;
    const bool acceptable = std::isfinite(fenAsked) && fenAsked > 0 && fenAsked <= static_cast<double>(*balance)
        && *balance >= limitFen;
    if (!acceptable)
        return refuse(kTooLittleTip);
    Result<std::string> sealedName = cipher->Seal(name);
    Result<std::string> sealedPhone = cipher->Seal(phone);
    Result<std::string> sealedAccount = cipher->Seal(payeeAccount);
    if (!sealedName || !sealedPhone || !sealedAccount)
        return Error {"cash server: a payee could not be sealed"};
    const auto fen = static_cast<std::int64_t>(fenAsked);
    const std::int64_t nowMs = Milliseconds(exchange.now);
    auto order = Run(exchange.transaction,
        "INSERT INTO cs_withdrawals (account, uuid, fen, at_ms) VALUES (?1, ?2, ?3, ?4) RETURNING id",
        {exchange.account, fmt::format("pending-{}-{}", exchange.account, nowMs), fen, nowMs});
    if (!order)
        return order.GetError();
    const std::int64_t orderId = ServerDatabase::FirstInteger(*order).value_or(0);
    const std::optional<std::string> made = WithdrawalUuid(orderId, exchange.account);
    if (!made)
        return Error {fmt::format("cash server: withdrawal {} is past the ids there are", orderId)};
    const std::string& uuid = *made;
    if (auto named = Run(exchange.transaction, "UPDATE cs_withdrawals SET uuid = ?2 WHERE id = ?1", {orderId, uuid}); !named)
        return named.GetError();
    Result<bool> posted = CashLedger::Post(exchange.transaction, exchange.account, -fen, kWithdrawalKind, uuid, nowMs);
    if (!posted)
        return posted.GetError();
    exchange.reply["isCash"] = true;
    exchange.reply["surplusCash"] = CashLedger::Yuan(*balance - fen);
    exchange.reply["uuid"] = uuid;
    exchange.reply["TIP"] = "";
    const ServerDatabase::Value request = requestId.empty() ? ServerDatabase::Value {} : ServerDatabase::Value {requestId};
    auto kept = Run(exchange.transaction,
        "INSERT INTO cs_withdrawal_orders (withdrawal, account, request_id, payee_name, payee_phone, payee_account, "
        "status, reply) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        {orderId, exchange.account, request, *sealedName, *sealedPhone, *sealedAccount, std::string(kSimulatedStatus),
            exchange.reply.dump()});
    if (!kept)
        return kept.GetError();
    return {};
}

Result<void> CashServerRoutes::Record(Exchange& exchange)
{
    auto rows = Run(exchange.transaction,
        "SELECT uuid, fen, at_ms FROM cs_withdrawals WHERE account = ?1 ORDER BY id DESC LIMIT 1", {exchange.account});
    if (!rows)
        return rows.GetError();
    if (rows->empty()) {
        exchange.reply["uuid"] = "";
        exchange.reply["cashNum"] = 0;
        exchange.reply["createTime"] = "";
        return {};
    }
    const ServerDatabase::Row& row = rows->front();
    exchange.reply["uuid"] = std::get<std::string>(row[0]);
    exchange.reply["cashNum"] = CashLedger::Yuan(IntegerOrNull(row[1]).value_or(0));
    exchange.reply["createTime"] = std::to_string(IntegerOrNull(row[2]).value_or(0));
    return {};
}
