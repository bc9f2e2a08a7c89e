#pragma once

#include "engine/core/result.h"
#include "server/client_quota.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

/// How songquiz-server was asked to run: where it listens, where it keeps its state and which
/// files it serves. Parsed from the command line; every path stays as given.
struct ServerOptions {
    static constexpr int kDefaultPort = 8620;

    std::string host = "127.0.0.1"; // loopback unless told otherwise
    int port = kDefaultPort; // 0: any free port (tests)
    /// An SQLite file, or a "postgresql://..." database shared with other servers; empty:
    /// state kept in memory for this run. May hold a password: log it only through
    /// ServerDatabase::Redacted.
    std::filesystem::path database;
    /// Connections to a PostgreSQL database this server keeps at most; 0: one per worker thread
    /// (as many as the machine has cores, at least 8), so no request waits for a connection.
    int databaseConnections = 0;
    /// The key that seals withdrawal payees' personal data; empty: beside the database.
    std::filesystem::path cashKeyFile;
    std::filesystem::path tlsCertificate;
    std::filesystem::path tlsKey;
    std::filesystem::path catalog; // song catalogue for the song and level modules
    std::filesystem::path config; // the remote game config document
    /// The folder of the server's documents (GameConfig.json, the default config document);
    /// empty: the one shipped with the executable.
    std::filesystem::path dataDir;
    std::string configPath = "/config/GameConfig.json";
    /// The origin written into served documents; empty: worked out from the host and port.
    std::string origin;
    /// Larger request bodies are refused with 400 before a handler sees them.
    std::size_t maxRequestBytes = std::size_t {1} << 20;
    /// A request must arrive whole, headers and body, within this many seconds of its first byte.
    int requestTimeoutSeconds = 10;
    /// Connections one client address may hold open at a time.
    int maxConnectionsPerClient = 128;
    // Who a request comes from, and what one client may write.
    /// Peers (a proxy in front) believed when their X-Forwarded-For or X-Real-IP header names
    /// a request's client; from any other peer those headers are ignored.
    std::vector<std::string> trustedProxies;
    /// What one client address may write (ClientQuota).
    ClientQuota::Settings quotas;
    /// The game's web build served at /play; empty: the one beside this build, when present.
    std::filesystem::path webDir;
    /// Print the reports stored in this database as JSON lines and exit, serving nothing.
    std::filesystem::path dumpEvents;
    // The operator's side: who may see the stored data, and how long reports are kept.
    /// A file holding the operator's token (made with a random one, mode 0600, when missing):
    /// the stored-data pages then answer a request carrying it, on any listener.
    std::filesystem::path adminTokenFile;
    /// A second listener ("--admin-listen [HOST:]PORT", host 127.0.0.1 unless given) where the
    /// stored-data pages answer without a token; port -1: none. Without either, those pages
    /// answer no one.
    std::string adminHost = "127.0.0.1";
    int adminPort = -1;
    /// Reports older than this many days are purged, once a day.
    int reportRetentionDays = 30;
    bool help = false;
    bool version = false;

    static Result<ServerOptions> Parse(const std::vector<std::string>& arguments);
    static std::string Usage();

    [[nodiscard]] bool UsesTls() const { return !tlsCertificate.empty(); }
};
