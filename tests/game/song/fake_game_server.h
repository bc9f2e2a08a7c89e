#pragma once

#include "engine/core/listener_list.h"
#include "game/net/game_server_client.h"
#include "game/net/game_server_records.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

/// The game server as the pool sees it: requests are recorded, replies are handed to the
/// registered handlers when the test says so.
class FakeGameServer final : public GameServerClient {
public:
    struct Sent {
        std::string type;
        nlohmann::json body;
    };

    void SendMessage(std::unique_ptr<CGData> request) override
    {
        sent.push_back(Sent {request->TypeName(), nlohmann::json::parse(request->ToJson().dump())});
    }
    void SetUrl(std::string_view) override { }
    [[nodiscard]] Subscription AddHandler(std::string_view type, Handler handler) override
    {
        auto& list = handlers[std::string(type)];
        if (!list)
            list = std::make_unique<ListenerList<Handler>>();
        return list->Add(std::move(handler));
    }
    [[nodiscard]] Subscription AddNotFoundHandler(std::string_view type, Handler handler) override
    {
        auto& list = notFoundHandlers[std::string(type)];
        if (!list)
            list = std::make_unique<ListenerList<Handler>>();
        return list->Add(std::move(handler));
    }
    void Reply(const std::string& type, const nlohmann::json& body)
    {
        if (const auto found = handlers.find(type); found != handlers.end())
            found->second->Notify(body);
    }
    /// The server answers a request of the type with "not found".
    void NotFound(const std::string& type, const nlohmann::json& request)
    {
        if (const auto found = notFoundHandlers.find(type); found != notFoundHandlers.end())
            found->second->Notify(request);
    }
    /// The level numbers asked for since the last call, in order, with their category.
    std::vector<std::pair<int, int>> TakeLevelRequests()
    {
        std::vector<std::pair<int, int>> levels;
        for (const Sent& request : sent) {
            if (request.type == "CGData_Song_Guess_List")
                levels.emplace_back(request.body["passID"].get<int>(), request.body["type"].get<int>());
        }
        sent.clear();
        return levels;
    }

    std::vector<Sent> sent;

private:
    std::map<std::string, std::unique_ptr<ListenerList<Handler>>> handlers;
    std::map<std::string, std::unique_ptr<ListenerList<Handler>>> notFoundHandlers;
};

