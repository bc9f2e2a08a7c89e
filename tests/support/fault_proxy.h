#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/// A TCP proxy on 127.0.0.1 between the game and a server, that misbehaves on request: it
/// refuses, swallows, delays, cuts or drips what passes, or answers in the server's place with
/// an error, an endless body, a redirect off the web, or a certificate nobody trusts. The fault
/// in force applies to connections accepted after it is set; Set(Fault::None) passes everything.
class FaultProxy {
public:
    enum class Fault {
        None,          // every byte passes both ways
        Refuse,        // each connection is reset as soon as it is accepted
        BlackHole,     // requests are read and never answered
        Delay,         // replies pass after kDelay
        CutMidBody,    // a reply's head and half its body pass, then the connection closes
        Drip,          // replies pass one byte a second
        ServerError,   // every request is answered 500
        BadRequest,    // every request is answered 400
        HugeBody,      // every request is answered 200 with a 1 GB body of zeros
        RedirectFile,  // every request is redirected to file:///etc/passwd
        RedirectFtp,   // every request is redirected to ftp://127.0.0.1/
        BadCertificate // TLS with a certificate of its own, which the game does not trust
    };
    static constexpr int kDelayMilliseconds = 3000;

    /// Forwards to 127.0.0.1:upstreamPort (set later with SetUpstream when 0). The certificate
    /// and key are used only by BadCertificate.
    explicit FaultProxy(int upstreamPort = 0, std::filesystem::path certificate = {}, std::filesystem::path key = {});
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    [[nodiscard]] int Port() const { return port; }
    void SetUpstream(int value) { upstream = value; }
    void Set(Fault value) { fault = value; }
    /// Connections accepted so far.
    [[nodiscard]] int Accepted() const { return accepted; }

    [[nodiscard]] static const char* Name(Fault fault);

private:
    void AcceptLoop();
    void Serve(int client, Fault mode);
    void Forward(int client, Fault mode);
    void Answer(int client, Fault mode);
    void PresentCertificate(int client);
    [[nodiscard]] bool Stopping() const { return stopping; }

    int listener = -1;
    int port = 0;
    std::atomic<int> upstream;
    std::atomic<Fault> fault {Fault::None};
    std::atomic<int> accepted {0};
    std::atomic<bool> stopping {false};
    std::filesystem::path certificate;
    std::filesystem::path key;
    std::mutex mutex;
    std::vector<std::thread> connections;
    std::thread acceptor;
};
