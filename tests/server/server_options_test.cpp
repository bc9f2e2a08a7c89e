/*
 * Hands argument lists to ServerOptions::Parse and checks the options or the error message that
 * comes back. A good list yields a filled ServerOptions, with defaults for flags not given; a bad
 * one yields an error that says which flag or rule it broke. No server is started, and the tests
 * create none of the files they name.
 */
#include "server/server_options.h"

#include <gtest/gtest.h>

namespace {

TEST(ServerOptions, DefaultsListenOnLoopbackAtTheGamesPort)
{
    Result<ServerOptions> options = ServerOptions::Parse({});
    ASSERT_TRUE(options.Ok());
    EXPECT_EQ(options->host, "127.0.0.1");
    EXPECT_EQ(options->port, 8620);
    EXPECT_TRUE(options->database.empty());
    EXPECT_FALSE(options->UsesTls());
    EXPECT_EQ(options->configPath, "/config/GameConfig.json");
    EXPECT_TRUE(options->adminTokenFile.empty());
    // Off is -1 because 0 is a port that can be asked for, as "localhost:0" in the next test does.
    EXPECT_EQ(options->adminPort, -1) << "no operator's listener unless asked";
    EXPECT_EQ(options->reportRetentionDays, 30);
}

TEST(ServerOptions, TheOperatorsListenerDefaultsToLoopback)
{
    struct Case {
        const char* value;
        const char* host;
        int port;
    };
    // A bare number keeps the loopback host. Otherwise the port follows the last colon, and the
    // brackets round an IPv6 address are taken off: "[::1]:9001" gives "::1" and 9001.
    for (const Case& c : {Case {"8621", "127.0.0.1", 8621}, Case {"0.0.0.0:9000", "0.0.0.0", 9000},
             Case {"[::1]:9001", "::1", 9001}, Case {"localhost:0", "localhost", 0}}) {
        SCOPED_TRACE(c.value);
        Result<ServerOptions> options = ServerOptions::Parse({"--admin-listen", c.value});
        ASSERT_TRUE(options.Ok()) << options.GetError().message;
        EXPECT_EQ(options->adminHost, c.host);
        EXPECT_EQ(options->adminPort, c.port);
    }
}

TEST(ServerOptions, ReadsEveryFlagInBothForms)
{
    // Each flag appears once, in one of the two forms: "--port=0" holds its value after the equals
    // sign, "--host" takes the next argument.
    Result<ServerOptions> options = ServerOptions::Parse({"--port=0", "--host", "0.0.0.0", "--db", "state.db",
        "--tls-cert", "cert.pem", "--tls-key=key.pem", "--catalog", "songs.json", "--config", "doc.json",
        "--data=/srv/quiz", "--config-path", "/c.json", "--origin", "https://quiz.example", "--max-request-bytes", "4096", "--request-timeout=3",
        "--max-connections-per-client", "16", "--dump-events", "events.db", "--admin-token-file", "op.token",
        "--report-retention-days=7"});
    ASSERT_TRUE(options.Ok()) << options.GetError().message;
    EXPECT_EQ(options->port, 0);
    EXPECT_EQ(options->host, "0.0.0.0");
    EXPECT_EQ(options->database, "state.db");
    EXPECT_TRUE(options->UsesTls());
    EXPECT_EQ(options->tlsKey, "key.pem");
    EXPECT_EQ(options->catalog, "songs.json");
    EXPECT_EQ(options->config, "doc.json");
    EXPECT_EQ(options->dataDir, "/srv/quiz");
    EXPECT_EQ(options->configPath, "/c.json");
    EXPECT_EQ(options->origin, "https://quiz.example");
    EXPECT_EQ(options->maxRequestBytes, 4096U);
    EXPECT_EQ(options->requestTimeoutSeconds, 3);
    EXPECT_EQ(options->maxConnectionsPerClient, 16);
    EXPECT_EQ(options->dumpEvents, "events.db");
    EXPECT_EQ(options->adminTokenFile, "op.token");
    EXPECT_EQ(options->reportRetentionDays, 7);
}

TEST(ServerOptions, RefusesWhatItCannotUse)
{
    struct Case {
        std::vector<std::string> arguments;
        // Text the error message must contain: the flag at fault, or a phrase of the rule that was
        // broken.
        const char* mentions;
    };
    // 70000 is past 65535, the highest port number. A lone "--port" ends the list before its
    // value, and a certificate without its key is refused because neither is of use alone. For the
    // admin listener ":80" fails for want of a host and "loopback" for want of a port.
    for (const Case& c : {Case {{"--port", "http"}, "--port"}, Case {{"--port", "70000"}, "--port"},
             Case {{"--port", "-1"}, "--port"}, Case {{"--port"}, "needs a value"},
             Case {{"--tls-cert", "cert.pem"}, "go together"}, Case {{"--verbose"}, "unknown option"},
             Case {{"--config-path", "config.json"}, "start with '/'"},
             Case {{"--max-request-bytes", "0"}, "--max-request-bytes"},
             Case {{"--request-timeout", "0"}, "--request-timeout"},
             Case {{"--max-connections-per-client", "0"}, "--max-connections-per-client"},
             Case {{"--admin-listen", "loopback"}, "--admin-listen"}, Case {{"--admin-listen", ":80"}, "--admin-listen"},
             Case {{"--admin-listen", "127.0.0.1:99999"}, "--admin-listen"},
             Case {{"--report-retention-days", "0"}, "--report-retention-days"}}) {
        SCOPED_TRACE(c.arguments.front());
        Result<ServerOptions> options = ServerOptions::Parse(c.arguments);
        ASSERT_FALSE(options.Ok());
        EXPECT_NE(options.GetError().message.find(c.mentions), std::string::npos) << options.GetError().message;
    }
}

TEST(ServerOptions, ReadsTrustedProxiesAndQuotas)
{
    Result<ServerOptions> defaults = ServerOptions::Parse({});
    ASSERT_TRUE(defaults.Ok());
    EXPECT_TRUE(defaults->trustedProxies.empty()) << "no one's word on a client is believed unless told";
    EXPECT_TRUE(defaults->quotas.newPlayers.Limited());
    EXPECT_TRUE(defaults->quotas.reports.Limited());

    // A quota reads as count/seconds, so "100/60" is 100 in 60 seconds. The proxy flag may be
    // repeated; its addresses are collected in the order given.
    Result<ServerOptions> options = ServerOptions::Parse({"--trusted-proxy", "127.0.0.1", "--trusted-proxy=::1",
        "--quota-reports", "100/60", "--quota-error-reports=5/3600", "--quota-new-players", "off", "--quota-new-accounts", "7/86400"});
    ASSERT_TRUE(options.Ok()) << options.GetError().message;
    EXPECT_EQ(options->trustedProxies, (std::vector<std::string> {"127.0.0.1", "::1"}));
    EXPECT_EQ(options->quotas.reports.count, 100);
    EXPECT_EQ(options->quotas.reports.period, std::chrono::seconds(60));
    EXPECT_EQ(options->quotas.errorReports.count, 5);
    // The defaults above have this quota limited, so the flag "off" must have lifted it.
    EXPECT_FALSE(options->quotas.newPlayers.Limited());
    EXPECT_EQ(options->quotas.newAccounts.period, std::chrono::seconds(86400));

    // A proxy must be given as an address, not a host name. A quota needs both numbers, each above
    // zero: "0/60" is an error and not another way to write "off".
    for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>> {{"--trusted-proxy", "nginx"},
             {"--quota-reports", "100"}, {"--quota-reports", "0/60"}, {"--quota-new-players", "10/0"},
             {"--quota-new-accounts", "ten/60"}}) {
        SCOPED_TRACE(wrong.back());
        Result<ServerOptions> refused = ServerOptions::Parse(wrong);
        ASSERT_FALSE(refused.Ok());
        // The first element is the flag itself, which the message must name.
        EXPECT_NE(refused.GetError().message.find(wrong.front()), std::string::npos) << refused.GetError().message;
    }
}

} // namespace
