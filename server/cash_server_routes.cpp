#include "server/cash_server_routes.h"

#include "server/cash_ledger.h"
#include "server/server_database.h"

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <ctime>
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
)";
constexpr std::string_view kRedPacketKind = "red packet";
constexpr std::string_view kWithdrawalKind = "withdrawal";
// Installation ids are a GUID and a millisecond count; anything much longer is not one.
constexpr std::size_t kMaxUdidLength = 128;
// A balance under this is a new player's: the first red packet is a larger one.
constexpr std::int64_t kNewPlayerFen = 50;
constexpr const char* kTooLittleTip = "余额不足，暂时无法提现";

/// The request's JSON object: the body up to the zero bytes the game closes it with.
std::optional<json> ReadBody(const httplib::Request& request)
{
    std::string_view text = request.body;
    while (!text.empty() && text.back() == '\0')
        text.remove_suffix(1);
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    json body = json::parse(text, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return std::nullopt;
    return body;
}

void BadRequest(httplib::Response& response, std::string_view reason)
{
    response.status = 400;
    response.set_content(ordered_json {{"error", reason}}.dump(), "application/json");
}

std::string DayUtc(std::chrono::system_clock::time_point at)
{
    const std::time_t now = std::chrono::system_clock::to_time_t(at);
    std::tm parts {};
    gmtime_r(&now, &parts);
    return fmt::format("{:04}-{:02}-{:02}", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
}

std::int64_t Milliseconds(std::chrono::system_clock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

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
    std::int64_t offers = 0;
    std::optional<std::int64_t> pendingFen;
    std::optional<std::int64_t> lastOfferMs;
    std::string offerDay;
    std::int64_t offersToday = 0;
};

Result<PlayerRow> ReadPlayer(ServerDatabase::Transaction& transaction, std::int64_t account)
{
    if (auto made = Run(transaction, "INSERT INTO cs_players (account) VALUES (?1) ON CONFLICT DO NOTHING", {account}); !made)
        return made.GetError();
    auto rows = Run(transaction,
        "SELECT offers, pending_fen, last_offer_ms, offer_day, offers_today FROM cs_players WHERE account = ?1", {account});
    if (!rows)
        return rows.GetError();
    if (rows->empty())
        return Error {fmt::format("cash server: the row of account {} is missing", account)};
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
};

CashServerRoutes::CashServerRoutes()
    : CashServerRoutes(Options {})
{
}

CashServerRoutes::CashServerRoutes(Options options)
    : options(std::move(options))
    , seed(this->options.seed ? *this->options.seed : std::random_device {}())
{
}

std::int64_t CashServerRoutes::OfferAmount(std::uint64_t seed, std::int64_t account, std::int64_t offer, std::int64_t balanceFen)
{
    // One generator per offer, so an amount does not depend on the order players ask in.
    std::seed_seq sequence {static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
        static_cast<std::uint32_t>(account), static_cast<std::uint32_t>(offer)};
    std::mt19937_64 draw(sequence);
    if (balanceFen < kNewPlayerFen)
        return std::uniform_int_distribution<std::int64_t>(30, 80)(draw);
    return std::uniform_int_distribution<std::int64_t>(1, 30)(draw);
}

std::chrono::system_clock::time_point CashServerRoutes::Now() const
{
    return options.now ? options.now() : std::chrono::system_clock::now();
}

Result<void> CashServerRoutes::Register(httplib::Server& server, ServerContext& serverContext)
{
    context = &serverContext;
    if (Result<void> ledger = CashLedger::CreateTables(context->database); !ledger)
        return ledger;
    if (Result<void> schema = context->database.ExecuteScript(kSchema); !schema)
        return schema;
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

void CashServerRoutes::Serve(const httplib::Request& request, httplib::Response& response, Handler handler)
{
    const std::string udid = request.get_header_value("deviceudid");
    if (udid.empty() || udid.size() > kMaxUdidLength)
        return BadRequest(response, "no installation id");
    const std::optional<json> body = ReadBody(request);
    if (!body)
        return BadRequest(response, "the body is not a JSON object");
    ordered_json reply;
    std::int64_t creditedFen = 0;
    std::int64_t balanceFen = 0;
    Result<void> done = context->database.Immediate([&](ServerDatabase::Transaction& transaction) -> Result<void> {
        Result<std::int64_t> account = CashLedger::AccountFor(transaction, udid);
        if (!account)
            return account.GetError();
        Exchange exchange {transaction, *body, udid, *account, Now(), {}};
        if (Result<void> handled = (this->*handler)(exchange); !handled)
            return handled;
        reply = std::move(exchange.reply);
        creditedFen = exchange.creditedFen;
        balanceFen = exchange.balanceFen;
        return {};
    });
    // The server turns this into a 500: nothing of the request was kept.
    if (!done)
        throw std::runtime_error(done.GetError().message);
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
    exchange.reply["id"] = exchange.account + kPlayerIdBase;
    exchange.reply["hasRedPacket"] = player->pendingFen.has_value();
    exchange.reply["sumCash"] = CashLedger::Yuan(*balance);
    exchange.reply["surplusTurntableNum"] = options.wheelSpinsLeft ? options.wheelSpinsLeft(exchange.udid) : 0;
    exchange.reply["cashLimit"] = options.cashLimit;
    return {};
}

Result<void> CashServerRoutes::LookAd(Exchange& exchange)
{
    Result<PlayerRow> player = ReadPlayer(exchange.transaction, exchange.account);
    if (!player)
        return player.GetError();
    if (player->pendingFen) {
        exchange.reply["hasRedPacket"] = true;
        return {};
    }
    const std::int64_t nowMs = Milliseconds(exchange.now);
    const std::string today = DayUtc(exchange.now);
    const std::int64_t offersToday = player->offerDay == today ? player->offersToday : 0;
    const auto intervalMs = std::chrono::duration_cast<std::chrono::milliseconds>(options.offerInterval).count();
    const bool waited = !player->lastOfferMs || nowMs - *player->lastOfferMs >= intervalMs;
    if (!waited || offersToday >= options.offersPerDay) {
        exchange.reply["hasRedPacket"] = false;
        return {};
    }
    Result<std::int64_t> balance = CashLedger::Balance(exchange.transaction, exchange.account);
    if (!balance)
        return balance.GetError();
    const std::int64_t offer = player->offers + 1;
    const std::int64_t amount = OfferAmount(seed, exchange.account, offer, *balance);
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
    if (player->pendingFen) {
        Result<bool> posted = CashLedger::Post(exchange.transaction, exchange.account, *player->pendingFen,
            kRedPacketKind, fmt::format("offer-{}", player->offers), Milliseconds(exchange.now));
        if (!posted)
            return posted.GetError();
        if (*posted)
            credited = *player->pendingFen;
        auto cleared = Run(exchange.transaction, "UPDATE cs_players SET pending_fen = NULL WHERE account = ?1", {exchange.account});
        if (!cleared)
            return cleared.GetError();
    }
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
    Result<std::int64_t> balance = CashLedger::Balance(exchange.transaction, exchange.account);
    if (!balance)
        return balance.GetError();
    const auto asked = exchange.body.find("cashNum");
    const double yuan = asked != exchange.body.end() && asked->is_number() ? asked->get<double>() : 0.0;
    const double fenAsked = std::round(yuan * static_cast<double>(CashLedger::kFenPerYuan));
    const std::int64_t limitFen = std::int64_t {options.cashLimit} * CashLedger::kFenPerYuan;
    const bool acceptable = std::isfinite(fenAsked) && fenAsked > 0 && fenAsked <= static_cast<double>(*balance)
        && *balance >= limitFen;
    if (!acceptable) {
        exchange.reply["isCash"] = false;
        exchange.reply["surplusCash"] = CashLedger::Yuan(*balance);
        exchange.reply["uuid"] = "";
        exchange.reply["TIP"] = kTooLittleTip;
        return {};
    }
    const auto fen = static_cast<std::int64_t>(fenAsked);
    const std::int64_t nowMs = Milliseconds(exchange.now);
    auto order = Run(exchange.transaction,
        "INSERT INTO cs_withdrawals (account, uuid, fen, at_ms) VALUES (?1, ?2, ?3, ?4) RETURNING id",
        {exchange.account, fmt::format("pending-{}-{}", exchange.account, nowMs), fen, nowMs});
    if (!order)
        return order.GetError();
    const std::int64_t orderId = ServerDatabase::FirstInteger(*order).value_or(0);
    const std::string uuid = fmt::format("W{:08}{:06}", orderId, exchange.account % 1'000'000);
    if (auto named = Run(exchange.transaction, "UPDATE cs_withdrawals SET uuid = ?2 WHERE id = ?1", {orderId, uuid}); !named)
        return named.GetError();
    Result<bool> posted = CashLedger::Post(exchange.transaction, exchange.account, -fen, kWithdrawalKind, uuid, nowMs);
    if (!posted)
        return posted.GetError();
    exchange.reply["isCash"] = true;
    exchange.reply["surplusCash"] = CashLedger::Yuan(*balance - fen);
    exchange.reply["uuid"] = uuid;
    exchange.reply["TIP"] = "";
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
    exchange.reply["cashNum"] = IntegerOrNull(row[1]).value_or(0) / CashLedger::kFenPerYuan;
    exchange.reply["createTime"] = std::to_string(IntegerOrNull(row[2]).value_or(0));
    return {};
}
