#pragma once

#include "engine/net/http_client.h"
#include "game/redpacket/red_envelope_manager.h"
#include "game/redpacket/red_envelope_screens.h"
#include "game/redpacket/red_packet_listener.h"
#include "tests/support/game/test_game.h"
#include "tests/support/loopback_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

/// A cash server on loopback whose answers a test sets: it records the path of every request
/// and answers each path with the text set for it (500 when none is set), or holds the answer
/// back until told: a reply slower than the client's time-out.
class ScriptedCashServer {
public:
    ScriptedCashServer()
    {
        server->Post(R"(/cash/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
            std::unique_lock lock(mutex);
            const std::string path = request.matches[1].str();
            paths.push_back(path);
            headers.push_back(request.get_header_value("deviceudid"));
            packages.push_back(request.get_header_value("gamePackage"));
            bodies[path] = request.body;
            released.wait(lock, [&] { return !held.contains(path); });
            const auto found = answers.find(path);
            if (found == answers.end()) {
                response.status = 500;
                return;
            }
            response.set_content(found->second, "application/json");
        });
        server.Start();
    }
    ~ScriptedCashServer()
    {
        Release();
        server.Stop();
    }
    ScriptedCashServer(const ScriptedCashServer&) = delete;
    ScriptedCashServer& operator=(const ScriptedCashServer&) = delete;

    /// Requests to the path are taken in and recorded, and answered once Release is called.
    void Hold(const std::string& path)
    {
        std::lock_guard lock(mutex);
        held.insert(path);
    }
    void Release()
    {
        std::lock_guard lock(mutex);
        held.clear();
        released.notify_all();
    }

    void Answer(const std::string& path, const std::string& body)
    {
        std::lock_guard lock(mutex);
        answers[path] = body;
    }
    void Answer(const std::string& path, const nlohmann::ordered_json& body) { Answer(path, body.dump()); }
    void Silence(const std::string& path)
    {
        std::lock_guard lock(mutex);
        answers.erase(path);
    }
    [[nodiscard]] std::vector<std::string> Paths() const
    {
        std::lock_guard lock(mutex);
        return paths;
    }
    [[nodiscard]] int Count(const std::string& path) const
    {
        std::lock_guard lock(mutex);
        return static_cast<int>(std::count(paths.begin(), paths.end(), path));
    }
    /// The last body posted to the path, without the zero bytes that close it.
    [[nodiscard]] std::string LastBody(const std::string& path) const
    {
        std::lock_guard lock(mutex);
        const auto found = bodies.find(path);
        std::string body = found == bodies.end() ? std::string() : found->second;
        while (!body.empty() && body.back() == '\0')
            body.pop_back();
        return body;
    }
    [[nodiscard]] std::string LastPackage() const
    {
        std::lock_guard lock(mutex);
        return packages.empty() ? std::string() : packages.back();
    }
    [[nodiscard]] std::string LastUdid() const
    {
        std::lock_guard lock(mutex);
        return headers.empty() ? std::string() : headers.back();
    }
    void Clear()
    {
        std::lock_guard lock(mutex);
        paths.clear();
    }
    [[nodiscard]] std::string Url() const { return server.Url("/cash/"); }

private:
    LoopbackServer server;
    mutable std::mutex mutex;
    std::map<std::string, std::string> answers;
    std::vector<std::string> paths;
    std::vector<std::string> headers;
    std::vector<std::string> packages;
    std::map<std::string, std::string> bodies;
    std::set<std::string> held;
    std::condition_variable released;
};

/// The listener calls a red-packet client makes, counted.
struct CountingListener final : RedPacketListener {
    void onOpen() override { ++opens; }
    void onInitSuccess() override { ++logins; }
    void onRedPacketOpenCount() override { ++openEvents; }
    void onRedPacketCloseCount() override { ++closeEvents; }
    void onInitSuccess(const GCLogin& reply) override { lastLoginId = reply.id; }
    void onShowWaitOpen() override { ++waitOpens; }
    int opens = 0;
    int logins = 0;
    int openEvents = 0;
    int closeEvents = 0;
    int waitOpens = 0;
    int lastLoginId = 0;
};

/// A whole game whose red-packet client a test starts by hand against a scripted cash server
/// (the shipped config keeps red packets off, so the game never starts it itself).
class RedPacketTest : public testing::Test {
protected:
    static nlohmann::ordered_json Login(int id, float sumCash, bool hasRedPacket = false)
    {
        return {{"id", id}, {"hasRedPacket", hasRedPacket}, {"sumCash", sumCash}, {"surplusTurntableNum", 2},
            {"cashLimit", 0}};
    }
    static nlohmann::ordered_json LookAd(bool hasRedPacket) { return {{"hasRedPacket", hasRedPacket}}; }
    static nlohmann::ordered_json Cash(float redMoney, float sumCash, bool hasRedPacket = false)
    {
        return {{"redMoney", redMoney}, {"sumCash", sumCash}, {"hasRedPacket", hasRedPacket}, {"isIndulge", false}};
    }

    RedPacketTest()
    {
        cash.Answer("cash/record/v2", nlohmann::ordered_json {{"uuid", ""}, {"cashNum", 0}, {"createTime", ""}});
    }

    RedEnvelopeManager& Manager() { return game.GetGame().RedPackets(); }

    [[nodiscard]] RedPacketConfig Config() const
    {
        RedPacketConfig config;
        config.isOpenRedEnvelope = true;
        config.redPacketServerUrl = {cash.Url()};
        return config;
    }

    /// Waits until every request sent so far has ended and its reply has been handled, in
    /// frames that take no time.
    void Settle()
    {
        ASSERT_TRUE(game.AwaitWork([this] {
            return game.GetGame().Http().Pending() == 0 && !Manager().Client().Transport().HasBufferedMessage();
        }));
    }

    /// Starts the client with the config and waits for its login to be answered.
    void Start(const RedPacketConfig& config, nlohmann::ordered_json login = Login(1234, 1.0F))
    {
        cash.Answer("login/v2", login);
        Manager().Init(config, &listener);
        Settle();
        cash.Clear();
    }

    [[nodiscard]] WallClock::TimePoint Now() { return game.Host().Wall().UtcNow(); }
    /// Sets the wall clock to seconds after a moment.
    void SetWall(WallClock::TimePoint from, double seconds)
    {
        game.Host().Wall().Set(from + std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(seconds)));
    }
    void AdvanceWall(double seconds) { SetWall(Now(), seconds); }

    /// An answer picked: the availability check, and its request (if any) answered.
    void Pick()
    {
        ASSERT_TRUE(Manager().CheckRedPacket({}, {}).Ok());
        Settle();
    }

    [[nodiscard]] RedEnvelopeScreens& Screens() { return *Manager().Screens(); }
    [[nodiscard]] bool Active(std::string_view path) { return Screens().At(path) && Screens().At(path)->ActiveSelf(); }
    Result<void> Tap(std::string_view path)
    {
        return game.Tap("TopBar/RedEnvelope/" + std::string(path));
    }

    static TestGame::Options GameOptions()
    {
        TestGame::Options options;
        options.settings.Set("appIdentifier", "com.example.songquiz");
        options.settings.Set("appVersion", "2.3.4");
        return options;
    }

    ScriptedCashServer cash;
    TestGame game {GameOptions()};
    CountingListener listener;
};
