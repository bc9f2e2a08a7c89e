#pragma once

#include <filesystem>
#include <string_view>

/// Where songquiz-server finds the folders shipped with it: its own documents (server-data) and
/// the game's assets, whose songs it serves. A build tree keeps them beside bin/ (<bin>/../NAME),
/// an installed tree under the shared-files folder (<bin>/../share/songquiz/NAME).
class ShippedFiles {
public:
    /// The first place of the two holding a folder NAME; the build tree's place when neither does.
    [[nodiscard]] static std::filesystem::path Find(const std::filesystem::path& executableDir, std::string_view name);
    /// Folder of the running executable; empty when it cannot be told.
    [[nodiscard]] static std::filesystem::path ExecutableDir();

    /// The server's documents shipped beside the running executable (GameConfig.json).
    [[nodiscard]] static std::filesystem::path ServerData();
    /// The game's assets shipped beside the running executable (LocalMusic, DemoMusic).
    [[nodiscard]] static std::filesystem::path Assets();
};
