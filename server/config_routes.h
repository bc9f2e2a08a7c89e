#pragma once

#include "server/route_module.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

/// Serves the remote game config document the game fetches at every start. The document is
/// read from a file once; what is served names this server as the game server: the record
/// URLs (`serverURL` groups and the red-packet server list) get this server's origin with
/// their own path, "${serverHost}" in any text becomes the origin, and the sections of the
/// cash server's and the ad network's own settings ("cashServer", "adServer") are left out. Fetches are counted
/// per app version (the request's "version" parameter) in the database.
class ConfigRoutes final : public RouteModule {
public:
    /// Fails when the file is missing, does not parse, or holds no record.
    static Result<std::unique_ptr<ConfigRoutes>> Load(const std::filesystem::path& file, std::string path);
    /// A document given as it stands (tests).
    static Result<std::unique_ptr<ConfigRoutes>> FromDocument(nlohmann::ordered_json document, std::string path);

    [[nodiscard]] std::string_view Name() const override { return "config"; }
    /// The document as read, before it is made this server's.
    [[nodiscard]] const nlohmann::ordered_json& Document() const { return document; }
    /// Names the categories in every record served ("songTypeNames"), over what the document
    /// says: a catalogue's own names tell what its categories hold. An empty name leaves the
    /// document's (or, where it has none, the game's own).
    void NameCategories(const std::array<std::string, 4>& names) { categoryNames = names; }
    Result<void> Register(httplib::Server& server, ServerContext& context) override;

    /// The document as a server at `origin` serves it, the categories named as given.
    [[nodiscard]] static nlohmann::ordered_json ForOrigin(nlohmann::ordered_json document, std::string_view origin,
        const std::array<std::string, 4>& categoryNames = {});
    /// Fetches answered so far for an app version.
    [[nodiscard]] static std::int64_t FetchCount(ServerDatabase& database, std::string_view version);

private:
    ConfigRoutes(nlohmann::ordered_json document, std::string path)
        : document(std::move(document))
        , path(std::move(path))
    {
    }

    nlohmann::ordered_json document;
    std::string path;
    std::array<std::string, 4> categoryNames;
};
