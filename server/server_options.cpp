#include "server/server_options.h"

#include "server/trusted_proxies.h"

#include <fmt/format.h>

#include <charconv>
#include <functional>
#include <map>

namespace {

Result<long long> ParseNumber(std::string_view flag, std::string_view text, long long low, long long high)
{
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size() || value < low || value > high)
        return Error {fmt::format("{} wants a whole number from {} to {}, not \"{}\"", flag, low, high, text)};
    return value;
}

/// "COUNT/SECONDS" (COUNT at once and COUNT more over each SECONDS), or "off".
Result<QuotaRate> ParseRate(std::string_view flag, std::string_view text)
{
    if (text == "off")
        return QuotaRate {0, std::chrono::seconds(1)};
    const std::size_t slash = text.find('/');
    const auto wrong = [&] { return Error {fmt::format("{} wants COUNT/SECONDS (say 60/3600) or off, not \"{}\"", flag, text)}; };
    if (slash == std::string_view::npos)
        return wrong();
    Result<long long> count = ParseNumber(flag, text.substr(0, slash), 1, 1'000'000'000);
    Result<long long> seconds = ParseNumber(flag, text.substr(slash + 1), 1, 366LL * 24 * 3600);
    if (!count || !seconds)
        return wrong();
    return QuotaRate {static_cast<int>(*count), std::chrono::seconds(*seconds)};
}

} // namespace

Result<ServerOptions> ServerOptions::Parse(const std::vector<std::string>& arguments)
{
    ServerOptions options;
    const auto SetRate = [](std::string_view flag, std::string_view text, QuotaRate& rate) -> Result<void> {
        Result<QuotaRate> parsed = ParseRate(flag, text);
        if (!parsed)
            return parsed.GetError();
        rate = *parsed;
        return {};
    };
    using Apply = std::function<Result<void>(std::string_view)>;
    const std::map<std::string, Apply, std::less<>> withValue {
        {"--host", [&](std::string_view v) -> Result<void> { options.host = v; return {}; }},
        {"--port", [&](std::string_view v) -> Result<void> {
             Result<long long> port = ParseNumber("--port", v, 0, 65535);
             if (!port)
                 return port.GetError();
             options.port = static_cast<int>(*port);
             return {};
         }},
        {"--db", [&](std::string_view v) -> Result<void> { options.database = v; return {}; }},
        {"--cash-key-file", [&](std::string_view v) -> Result<void> { options.cashKeyFile = v; return {}; }},
        {"--db-connections", [&](std::string_view v) -> Result<void> {
             Result<long long> count = ParseNumber("--db-connections", v, 1, 1000);
             if (!count)
                 return count.GetError();
             options.databaseConnections = static_cast<int>(*count);
             return {};
         }},
        {"--dump-events", [&](std::string_view v) -> Result<void> { options.dumpEvents = v; return {}; }},
        {"--tls-cert", [&](std::string_view v) -> Result<void> { options.tlsCertificate = v; return {}; }},
        {"--tls-key", [&](std::string_view v) -> Result<void> { options.tlsKey = v; return {}; }},
        {"--catalog", [&](std::string_view v) -> Result<void> { options.catalog = v; return {}; }},
        {"--config", [&](std::string_view v) -> Result<void> { options.config = v; return {}; }},
        {"--data", [&](std::string_view v) -> Result<void> { options.dataDir = v; return {}; }},
        {"--config-path", [&](std::string_view v) -> Result<void> {
             if (!v.starts_with('/'))
                 return Error {fmt::format("--config-path must start with '/', not \"{}\"", v)};
             options.configPath = v;
             return {};
         }},
        {"--origin", [&](std::string_view v) -> Result<void> { options.origin = v; return {}; }},
        {"--web", [&](std::string_view v) -> Result<void> { options.webDir = v; return {}; }},
        {"--max-request-bytes", [&](std::string_view v) -> Result<void> {
             Result<long long> bytes = ParseNumber("--max-request-bytes", v, 1, 1LL << 30);
             if (!bytes)
                 return bytes.GetError();
             options.maxRequestBytes = static_cast<std::size_t>(*bytes);
             return {};
         }},
        {"--request-timeout", [&](std::string_view v) -> Result<void> {
             Result<long long> seconds = ParseNumber("--request-timeout", v, 1, 3600);
             if (!seconds)
                 return seconds.GetError();
             options.requestTimeoutSeconds = static_cast<int>(*seconds);
             return {};
         }},
        {"--max-connections-per-client", [&](std::string_view v) -> Result<void> {
             Result<long long> count = ParseNumber("--max-connections-per-client", v, 1, 100000);
             if (!count)
                 return count.GetError();
             options.maxConnectionsPerClient = static_cast<int>(*count);
             return {};
         }},
        {"--trusted-proxy", [&](std::string_view v) -> Result<void> {
             if (TrustedProxies::Canonical(v).empty())
                 return Error {fmt::format("--trusted-proxy wants an IP address, not \"{}\"", v)};
             options.trustedProxies.emplace_back(v);
             return {};
         }},
        {"--quota-reports", [&](std::string_view v) { return SetRate("--quota-reports", v, options.quotas.reports); }},
        {"--quota-error-reports", [&](std::string_view v) { return SetRate("--quota-error-reports", v, options.quotas.errorReports); }},
        {"--quota-new-players", [&](std::string_view v) { return SetRate("--quota-new-players", v, options.quotas.newPlayers); }},
        {"--quota-new-accounts", [&](std::string_view v) { return SetRate("--quota-new-accounts", v, options.quotas.newAccounts); }},
        {"--admin-token-file", [&](std::string_view v) -> Result<void> { options.adminTokenFile = v; return {}; }},
        {"--admin-listen", [&](std::string_view v) -> Result<void> {
             // The port follows the last colon; a host of several colons is an IPv6 address in brackets.
             const std::size_t colon = v.rfind(':');
             std::string_view host = colon == std::string_view::npos ? std::string_view() : v.substr(0, colon);
             if (host.starts_with('[') && host.ends_with(']'))
                 host = host.substr(1, host.size() - 2);
             Result<long long> port = ParseNumber("--admin-listen", v.substr(colon == std::string_view::npos ? 0 : colon + 1), 0, 65535);
             if (!port)
                 return port.GetError();
             if (colon != std::string_view::npos && host.empty())
                 return Error {fmt::format("--admin-listen wants [HOST:]PORT, not \"{}\"", v)};
             if (!host.empty())
                 options.adminHost = host;
             options.adminPort = static_cast<int>(*port);
             return {};
         }},
        {"--report-retention-days", [&](std::string_view v) -> Result<void> {
             Result<long long> days = ParseNumber("--report-retention-days", v, 1, 36500);
             if (!days)
                 return days.GetError();
             options.reportRetentionDays = static_cast<int>(*days);
             return {};
         }},
    };

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            continue;
        }
        if (argument == "--version") {
            options.version = true;
            continue;
        }
        std::string_view value;
        bool inlineValue = false;
        if (const std::size_t equals = argument.find('='); argument.starts_with("--") && equals != std::string_view::npos) {
            value = argument.substr(equals + 1);
            argument = argument.substr(0, equals);
            inlineValue = true;
        }
        const auto found = withValue.find(argument);
        if (found == withValue.end())
            return Error {fmt::format("unknown option \"{}\"", arguments[i])};
        if (!inlineValue) {
            if (i + 1 >= arguments.size())
                return Error {fmt::format("{} needs a value", argument)};
            value = arguments[++i];
        }
        if (Result<void> applied = found->second(value); !applied)
            return applied.GetError();
    }
    if (options.help || options.version)
        return options;
    if (options.tlsCertificate.empty() != options.tlsKey.empty())
        return Error {"--tls-cert and --tls-key go together"};
    return options;
}

namespace {

std::string QuotaUsage()
{
    const ClientQuota::Settings defaults;
    const auto rate = [](const QuotaRate& quota) { return fmt::format("{}/{}", quota.count, quota.period.count()); };
    return fmt::format("  --trusted-proxy ADDR   a proxy in front of this server (repeatable): from ADDR only,\n"
                       "                         X-Forwarded-For (else X-Real-IP) names the client that the\n"
                       "                         connection cap, the quotas and the log count by\n"
                       "  --quota-reports N/S    event reports one client address may send: N at once and N\n"
                       "                         more every S seconds (default {}; a report counts once\n"
                       "                         per {} KiB of its body begun); off: no limit. Past it: 429\n"
                       "  --quota-error-reports N/S   the same for error reports (default {})\n"
                       "  --quota-new-players N/S     new player ids by the login route (default {})\n"
                       "  --quota-new-accounts N/S    new cash accounts (default {})\n",
        rate(defaults.reports), ClientQuota::kReportUnitBytes >> 10, rate(defaults.errorReports), rate(defaults.newPlayers),
        rate(defaults.newAccounts));
}

} // namespace

std::string ServerOptions::Usage()
{
    return "usage: songquiz-server [options]\n"
           "  --host H               address to listen on (default 127.0.0.1)\n"
           "  --port N               port (default 8620; 0 picks a free one)\n"
           "  --db FILE              SQLite file for the server's state (default: in memory), or\n"
           "                         postgresql://USER@HOST:PORT/NAME, a database several servers\n"
           "                         share (a password is best left to PGPASSWORD or PGPASSFILE)\n"
           "  --db-connections N     connections to a PostgreSQL database, at most, or to an SQLite\n"
           "                         file (one writes, the rest read; default: one per worker\n"
           "                         thread, as many as there are cores, at least 8)\n"
           "  --cash-key-file FILE   key (64 hex digits) that seals withdrawal payees' personal data;\n"
           "                         made if missing (default: FILE of --db with .cashkey added, or a\n"
           "                         key for this run when the state is in memory; a PostgreSQL\n"
           "                         database needs one, the same file for every server)\n"
           "  --dump-events FILE     print the event and error reports stored in FILE as JSON lines, then exit\n"
           "  --tls-cert FILE        serve HTTPS with this certificate (PEM) ...\n"
           "  --tls-key FILE         ... and this private key\n"
           "  --catalog FILE         song catalogue (JSON)\n"
           "  --config FILE          game config document to serve (JSON); its server URLs are\n"
           "                         rewritten to this server's own origin (default:\n"
           "                         GameConfig.json of the --data folder); its\n"
           "                         \"cashServer\" section, which is not served, gives the least\n"
           "                         seconds between red packets (\"redPacketInterval\", real\n"
           "                         time) and how many a player gets a day (\"redPacketsPerDay\")\n"
           "  --data DIR             folder of the server's documents (default: server-data beside\n"
           "                         bin/ in a build, share/songquiz/server-data when installed)\n"
           "  --config-path PATH     where the document is served (default /config/GameConfig.json)\n"
           "  --origin URL           origin written into served documents (default from host and port)\n"
           "  --web DIR              the game's web build, played at /play (default: the web\n"
           "                         build beside this build, when there is one)\n"
           "  --max-request-bytes N  largest request body accepted, however it is framed (default 1 MiB)\n"
           "  --request-timeout S    seconds a request may take to arrive whole (default 10)\n"
           "  --max-connections-per-client N\n"
           "                         connections one client address may hold open (default 128)\n"
           + QuotaUsage() +
           "  --admin-token-file FILE\n"
           "                         the operator's token (made at random, mode 0600, if missing): the\n"
           "                         dashboard and its tables answer a request that sends it as\n"
           "                         Authorization: Bearer TOKEN, or signs in at /admin/login\n"
           "  --admin-listen [HOST:]PORT\n"
           "                         a second listener (host 127.0.0.1 unless given) where the\n"
           "                         dashboard answers without a token; without this and a token\n"
           "                         file the dashboard answers no one\n"
           "  --report-retention-days N\n"
           "                         days event and error reports are kept (default 30; purged daily)\n"
           "  -h, --help             print this and exit\n"
           "  --version              print the version and exit\n";
}
