#pragma once

#include "engine/core/result.h"

#include <filesystem>
#include <string>

/// Where the game keeps what it writes (the store, the song cache) and where it reads its
/// packaged assets from. The app builds one from the command line and hands it down.
class Paths {
public:
    /// What the default folders are worked out from; Current() reads this process's.
    struct Environment {
        std::string xdgDataHome;            // $XDG_DATA_HOME, empty when unset
        std::string home;                   // $HOME, or the account's home folder
        std::filesystem::path executableDir; // folder of the running program, empty if unknown

        static Environment Current();
    };

    /// An empty override means the default of the environment.
    struct Overrides {
        std::filesystem::path dataDir;   // --data-dir
        std::filesystem::path assetsDir; // --assets
    };

    Paths(std::filesystem::path dataDir, std::filesystem::path assetsDir);

    static Paths Resolve(const Overrides& overrides, const Environment& environment = Environment::Current());

    /// $XDG_DATA_HOME/songquiz, else ~/.local/share/songquiz (a relative XDG_DATA_HOME is
    /// ignored, as the XDG rules say).
    static std::filesystem::path DefaultDataDir(const Environment& environment);
    /// The first existing folder of <exe>/assets, <exe>/../assets (the build tree) and
    /// <exe>/../share/songquiz/assets (an installed copy); <exe>/../assets when none exists.
    static std::filesystem::path DefaultAssetsDir(const Environment& environment);

    [[nodiscard]] const std::filesystem::path& DataDir() const { return dataDir; }
    [[nodiscard]] const std::filesystem::path& AssetsDir() const { return assetsDir; }

    /// Makes the data folder (and its parents) if it is missing.
    Result<void> CreateDataDir() const;

private:
    std::filesystem::path dataDir;
    std::filesystem::path assetsDir;
};
