// Floods from one client address against the standard server on an SQLite file: past the
// client's quota every write is refused with 429 and Retry-After, and the database grows by no
// more than the quota lets in.

#include "server/client_quota.h"
#include "server/reference_server.h"
#include "server/server_database.h"
#include "tests/support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kReports = 1000;
constexpr std::size_t kReportBytes = 1'000'000;
constexpr int kLogins = 20'000;
constexpr int kSenders = 4;
// Ten reports of a megabyte (64 units of 16 KiB each) and fifty new players, filled again so
// slowly (over a year) that none comes back while a test runs.
constexpr int kReportsLetIn = 10;
constexpr int kNewPlayersLetIn = 50;
constexpr std::chrono::seconds kYear = std::chrono::hours(24 * 365);

std::unique_ptr<ReferenceServer> StartFloodedServer(const std::filesystem::path& database)
{
    ServerOptions options;
    options.port = 0;
    options.database = database;
    options.quotas.reports = {kReportsLetIn * 64, kYear};
    options.quotas.errorReports = {1, kYear};
    options.quotas.newPlayers = {kNewPlayersLetIn, kYear};
    options.quotas.newAccounts = {3, kYear};
    Result<std::unique_ptr<ReferenceServer>> server = ReferenceServer::Create(options);
    if (!server || !AddStandardModules(**server).Ok() || !(*server)->Start().Ok()) {
        ADD_FAILURE() << "the server cannot start";
        return nullptr;
    }
    return std::move(*server);
}

std::uintmax_t StoredBytes(const std::filesystem::path& database)
{
    std::uintmax_t total = 0;
    for (const char* suffix : {"", "-wal"}) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(database.string() + suffix, error);
        total += error ? 0 : size;
    }
    return total;
}

std::int64_t Count(ReferenceServer& server, std::string_view sql)
{
    Result<std::vector<ServerDatabase::Row>> rows = server.Database().Query(sql);
    return rows ? ServerDatabase::FirstInteger(*rows).value_or(-1) : -1;
}

/// Sends `total` requests from kSenders keep-alive connections at once; `make(i)` posts the
/// i-th and gives its status and Retry-After. Counts the statuses, and checks each 429 says
/// when to come back.
struct Tally {
    std::atomic<int> ok {0};
    std::atomic<int> refused {0};
    std::atomic<int> other {0};
    std::atomic<int> refusedWithoutWait {0};
};

template <typename Post>
void Flood(int port, int total, Tally& tally, Post post)
{
    std::vector<std::thread> senders;
    std::atomic<int> next {0};
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            for (int i = next++; i < total; i = next++) {
                httplib::Result result = post(client, i);
                if (result && result->status == 429) {
                    ++tally.refused;
                    const std::string wait = result->get_header_value("Retry-After");
                    if (wait.empty() || std::stoi(wait) <= 0)
                        ++tally.refusedWithoutWait;
                } else if (result && result->status == 200) {
                    ++tally.ok;
                } else {
                    ++tally.other;
                }
            }
        });
    }
    for (std::thread& sender : senders)
        sender.join();
}

TEST(QuotaFlood, AThousandReportsOfAMegabyteFromOneAddressStoreOnlyTheQuota)
{
    TempDir folder;
    const std::filesystem::path database = folder / "server.db";
    std::unique_ptr<ReferenceServer> server = StartFloodedServer(database);
    ASSERT_TRUE(server);
    const std::uintmax_t before = StoredBytes(database);
    // A long report as the game frames it: two zero bytes, its length in four, the text, two zero bytes.
    std::string body = std::string(2, '\0') + std::string(4, '\0') + std::string(kReportBytes - 8, 'r') + std::string(2, '\0');
    for (int i = 0; i < 4; ++i)
        body[static_cast<std::size_t>(2 + i)] = static_cast<char>((kReportBytes >> (24 - 8 * i)) & 0xFF);
    Tally tally;
    Flood(server->Port(), kReports, tally,
        [&body](httplib::Client& client, int) { return client.Post("/event", body, "application/octet-stream"); });
    EXPECT_EQ(tally.ok, kReportsLetIn);
    EXPECT_EQ(tally.refused, kReports - kReportsLetIn);
    EXPECT_EQ(tally.other, 0);
    EXPECT_EQ(tally.refusedWithoutWait, 0);
    EXPECT_EQ(Count(*server, "SELECT count(*) FROM reports"), kReportsLetIn);
    // What the quota let in, however the rows keep a body (at most twice over), and room for
    // the log of writes; a thousand stored would be a thousand times a megabyte.
    EXPECT_LE(StoredBytes(database) - before, kReportsLetIn * 2 * kReportBytes + (std::uintmax_t {8} << 20));

    // Error reports have a quota of their own.
    httplib::Client client("127.0.0.1", server->Port());
    const std::string small = "{}" + std::string(4, '\0');
    EXPECT_EQ(client.Post("/MusicError", small, "application/octet-stream")->status, 200);
    EXPECT_EQ(client.Post("/MusicError", small, "application/octet-stream")->status, 429);
}

TEST(QuotaFlood, TwentyThousandLoginsFromOneAddressMakeOnlyTheQuotaOfPlayers)
{
    TempDir folder;
    std::unique_ptr<ReferenceServer> server = StartFloodedServer(folder / "server.db");
    ASSERT_TRUE(server);
    const auto login = [](httplib::Client& client, const std::string& udid) {
        return client.Post("/redpacket/song/get/user", fmt::format(R"({{"deviceudid":"{}"}})", udid) + std::string(4, '\0'),
            "application/octet-stream");
    };
    Tally tally;
    Flood(server->Port(), kLogins, tally,
        [&login](httplib::Client& client, int i) { return login(client, fmt::format("flood-{}", i)); });
    EXPECT_EQ(tally.ok, kNewPlayersLetIn);
    EXPECT_EQ(tally.ok + tally.refused, kLogins);
    EXPECT_EQ(tally.refusedWithoutWait, 0);
    EXPECT_EQ(Count(*server, "SELECT count(*) FROM gs_players"), tally.ok.load());

    // A player the server knows logs in whatever the quota: it makes no new id.
    httplib::Client client("127.0.0.1", server->Port());
    httplib::Result again = login(client, "flood-0");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
}

TEST(QuotaFlood, NewCashAccountsPastTheQuotaAreRefusedAndKnownOnesServed)
{
    TempDir folder;
    std::unique_ptr<ReferenceServer> server = StartFloodedServer(folder / "server.db");
    ASSERT_TRUE(server);
    httplib::Client client("127.0.0.1", server->Port());
    const auto post = [&client](std::string_view path, const std::string& udid) {
        httplib::Result result = client.Post(fmt::format("/cash/{}", path), {{"deviceudid", udid}}, "{}" + std::string(4, '\0'),
            "application/octet-stream");
        return result ? result->status : 0;
    };
    const std::vector<std::string> routes {"login/v2", "look/ad/v2", "cash/v2"};
    for (std::size_t i = 0; i < routes.size(); ++i)
        EXPECT_EQ(post(routes[i], fmt::format("cash-{}", i)), 200) << "any route makes an account: " << routes[i];
    for (const std::string& route : routes)
        EXPECT_EQ(post(route, "cash-new"), 429) << route;
    EXPECT_EQ(post("cash/record/v2", "cash-new"), 429);
    httplib::Result spin = client.Post("/redpacket/turntable/trigger/v2", {{"deviceudid", "cash-new"}}, "{}" + std::string(4, '\0'),
        "application/octet-stream");
    ASSERT_TRUE(spin);
    EXPECT_EQ(spin->status, 429) << "the wheel may open an account too";
    EXPECT_EQ(post("look/ad/v2", "cash-0"), 200) << "an account the server has";
    EXPECT_EQ(Count(*server, "SELECT count(*) FROM cash_accounts"), 3);
}

} // namespace
