// Server time of the operator's dashboard over a database of 1k, 100k and 1M stored events (or
// the counts given): each database is filled as reports arrive (the raw report and its parsed
// row, one transaction per batch), then the page is built in-process and fetched over loopback
// from the operator's listener. Prints one line per count: the median and worst of the runs and
// the page's size.
//   bench_dashboard [--runs N] [COUNT...]

#include "server/dashboard_routes.h"
#include "server/reference_server.h"
#include "server/report_routes.h"
#include "server/server_database.h"

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Also the range of the random time within a day in Fill.
constexpr std::int64_t kDayMs = 24 * 3600 * 1000;
constexpr int kDays = 30;

// Keeps the fraction: 1,500 microseconds give 1.5.
double Milliseconds(Clock::duration elapsed) { return std::chrono::duration<double, std::milli>(elapsed).count(); }

// Builds one event from the shared generator. The number of draws depends on the name (one for
// EnterGame, two for a SongLevel event, three for an Uparpu one), so adding or removing a draw
// changes all the events after it.
std::string EventText(std::mt19937& random, int installation, int bucket)
{
    // SongLevel_Win stands twice to come up twice as often, in two of ten draws.
    static const char* const kNames[] = {"Base_StartGame", "Base_Reception", "Base_Backstage", "SongLevel_Win", "SongLevel_Fail",
        "SongLevel_Win", "Uparpu_RewardedVideo_Show", "RewardVideo_ReqeustShow", "Uparpu_Interstitial_Show", "EnterGame"};
    const char* name = kNames[random() % std::size(kNames)];
    nlohmann::ordered_json event;
    event["eventName"] = name;
    // The installation number becomes the first eight hex digits of the id: 255 gives 000000ff.
    event["userInfo"] = {{"identifier", "com.songquiz.game"}, {"idfa", ""}, {"channelID", "default"},
        {"AndroidID", fmt::format("{:08x}-0000-4000-8000-000000000000-1767225600000", installation)}, {"IMEI", ""}, {"OAID", ""},
        {"userLabel", bucket ? "UserB" : "UserA"}, {"currentTimeMillis", "1767225600000"}};
    // Set explicitly so that an event without parameters carries an empty object; the
    // atadInfoParameters below are treated the same way.
    event["parameters"] = nlohmann::ordered_json::object();
    if (std::string_view(name).starts_with("SongLevel"))
        event["parameters"]["LevelId"] = std::to_string(1 + random() % 200);
    if (std::string_view(name).starts_with("Uparpu"))
        event["parameters"]["position"] = random() % 2 ? "Wheel" : "LevelEnd";
    event["atadInfoParameters"] = nlohmann::ordered_json::object();
    // Only the two Uparpu names pass both tests. RewardVideo_ReqeustShow fails them and keeps its
    // empty object.
    if (std::string_view(name).ends_with("_Show") && std::string_view(name).starts_with("Uparpu"))
        event["atadInfoParameters"] = {{"adsource_index", "0"}, {"adsource_price", "12.5"}, {"publisher_revenue", "0.0125"},
            {"adunit_format", "RewardedVideo"}, {"channel", "default"}, {"network_firm_id", std::to_string(8 + random() % 3)}};
    return event.dump();
}

// Stores the given number of reports in batches, stopping at the first error with its message on
// stderr. The seed is fixed, so databases of the same count are comparable between runs; only the
// dates move, since they are counted back from today.
bool Fill(ServerDatabase& database, int events)
{
    std::mt19937 random(7);
    // About forty events per installation: 1,000 events give 25 and a million give 25,000. The
    // floor of 10 also keeps the modulo below from dividing by zero on tiny counts.
    const int installations = std::max(10, events / 40);
    const std::int64_t firstDay = std::chrono::duration_cast<std::chrono::days>(
        std::chrono::system_clock::now().time_since_epoch()).count() - kDays + 1;
    constexpr int kBatch = 5000;
    for (int from = 0; from < events; from += kBatch) {
        Result<void> stored = database.Immediate([&](ServerDatabase::Transaction& transaction) -> Result<void> {
            for (int i = from; i < std::min(events, from + kBatch); ++i) {
                const int installation = static_cast<int>(random() % installations);
                // A random day of the thirty plus a random millisecond within it, so ids do not
                // follow the order of time.
                const std::int64_t at = (firstDay + static_cast<std::int64_t>(random() % kDays)) * kDayMs + random() % kDayMs;
                // One report in a hundred is an error, at i = 99, 199 and so on: 1,000 reports
                // hold 10 errors and 990 events.
                const bool error = i % 100 == 99;
                const std::string path = error ? "/MusicError" : "/event";
                // The failure number has 1,000 possible values, so large databases repeat
                // messages. The bucket is the installation's parity, which keeps an installation
                // in one bucket for all its events.
                const std::string text = error ? fmt::format("APPIdentifier:x\nErrorCondition:failure number {}\nErrorStackTrace\n", random() % 1000)
                                               : EventText(random, installation, installation % 2);
                Result<std::vector<ServerDatabase::Row>> row = transaction.Query(
                    "INSERT INTO reports (received_ms, path, headers, body, framing) VALUES (?1, ?2, '{}', ?3, 'short') RETURNING id",
                    {at, path, text + std::string(4, '\0')});
                if (!row)
                    return row.GetError();
                // Written in the same transaction as the raw report, under the id just returned.
                // An error here ends the batch.
                if (Result<void> parsed = ReportRoutes::StoreParsed(transaction, *ServerDatabase::FirstInteger(*row), at, path, text); !parsed)
                    return parsed;
            }
            return {};
        });
        if (!stored) {
            std::fprintf(stderr, "bench_dashboard: %s\n", stored.GetError().message.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

// Takes each count through its own cycle: fill a new file, start a server on it, time the page,
// stop the server and delete the file. Any failure ends the program with 1.
int main(int argc, char** argv)
{
    int runs = 5;
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        // At least one run, because the median and worst below are read from lists that must not
        // be empty.
        if (std::string_view(argv[i]) == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            counts.push_back(std::atoi(argv[i]));
    }
    if (counts.empty())
        counts = {1'000, 100'000, 1'000'000};
    // The process id keeps two benchmarks running at once out of each other's files.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / fmt::format("sq-dashboard-bench-{}", ::getpid());
    std::filesystem::create_directories(folder);
    for (const int count : counts) {
        const std::filesystem::path file = folder / fmt::format("reports-{}.db", count);
        const Clock::time_point fillStart = Clock::now();
        {
            // The block closes the filling connection before the server opens the file. The fill
            // time therefore covers opening, creating the tables and closing as well as the
            // inserts.
            Result<std::unique_ptr<ServerDatabase>> database = ServerDatabase::Open(file);
            if (!database || !ReportRoutes::CreateSchema(**database) || !Fill(**database, count))
                return 1;
        }
        const double fillMs = Milliseconds(Clock::now() - fillStart);
        ServerOptions options;
        options.port = 0;
        // With port 0 the system picks a free port, so the client has to ask AdminPort() for the
        // real one after Start.
        options.adminPort = 0;
        options.database = file;
        Result<std::unique_ptr<ReferenceServer>> server = ReferenceServer::Create(options);
        if (!server || !AddStandardModules(**server) || !(*server)->Start()) {
            std::fprintf(stderr, "bench_dashboard: the server did not start\n");
            return 1;
        }
        httplib::Client client("127.0.0.1", (*server)->AdminPort());
        // Sixty seconds, as the page over the largest database can be slow to arrive.
        client.set_read_timeout(60, 0);
        std::vector<double> inProcess;
        std::vector<double> overHttp;
        std::size_t pageBytes = 0;
        for (int run = 0; run < runs; ++run) {
            const Clock::time_point start = Clock::now();
            // Read with no parameters and today's day number, inside the timed part, as a request
            // would also have to do it.
            Result<DashboardRoutes::Query> query = DashboardRoutes::ReadQuery({}, std::chrono::duration_cast<std::chrono::days>(
                std::chrono::system_clock::now().time_since_epoch()).count());
            Result<DashboardRoutes::Figures> figures = DashboardRoutes::Collect((*server)->Database(), *query);
            if (!figures) {
                std::fprintf(stderr, "bench_dashboard: %s\n", figures.GetError().message.c_str());
                return 1;
            }
            // Building the text belongs to the measured time; the size reported is that of the
            // last run.
            pageBytes = DashboardRoutes::Page(*figures).size();
            inProcess.push_back(Milliseconds(Clock::now() - start));
            const Clock::time_point fetch = Clock::now();
            httplib::Result page = client.Get("/dashboard");
            // The first test catches a failed connection or timeout, the second an answer other
            // than 200.
            if (!page || page->status != 200) {
                std::fprintf(stderr, "bench_dashboard: GET /dashboard failed\n");
                return 1;
            }
            overHttp.push_back(Milliseconds(Clock::now() - fetch));
        }
        // What each table of the page takes, once.
        std::string sections;
        for (const char* id : {"installs", "visits", "retention", "levels", "ads", "adfill", "cash", "wheel", "buckets", "errors"}) {
            Result<DashboardRoutes::Query> query = DashboardRoutes::ReadQuery({}, std::chrono::duration_cast<std::chrono::days>(
                std::chrono::system_clock::now().time_since_epoch()).count());
            // Started after the query is read, and no page text is built, so these times leave out
            // work that the whole-page figure includes.
            const Clock::time_point start = Clock::now();
            (void)DashboardRoutes::Collect((*server)->Database(), *query, id);
            sections += fmt::format(" {} {:.1f}", id, Milliseconds(Clock::now() - start));
        }
        // Sorted so that the middle element is the median and the last the worst. Five runs take
        // the third; an even number takes the upper of the two middle ones, the third of four.
        std::sort(inProcess.begin(), inProcess.end());
        std::sort(overHttp.begin(), overHttp.end());
        // The file size is that of the main database file alone, in units of a million bytes,
        // taken while the server is still open.
        std::printf("%8d events (filled in %.0f ms, file %.1f MB): page built in %.1f ms median, %.1f ms worst; "
                    "GET /dashboard %.1f ms median, %.1f ms worst; page %zu bytes\n  ms per table:%s\n",
            count, fillMs, static_cast<double>(std::filesystem::file_size(file)) / 1e6, inProcess[inProcess.size() / 2],
            inProcess.back(), overHttp[overHttp.size() / 2], overHttp.back(), pageBytes, sections.c_str());
        // Shows each count's result as soon as it is ready, even through a pipe.
        std::fflush(stdout);
        (*server)->Stop();
        // Destroys the server before its database files are deleted.
        server.Value().reset();
        std::error_code ignored;
        // SQLite's write-ahead log and shared-memory files sit beside the database under these
        // suffixes. They may be absent, so errors are ignored.
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(file.string() + suffix, ignored);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
