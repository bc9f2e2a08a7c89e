/*
 * Works out where the game writes its data and where it reads its assets, with a fallback for
 * every source that turns out missing. The process's surroundings are first read into a plain
 * Environment, and the default folders are then derived from that record, so they can be worked
 * out for a made-up environment too. Resolving does not create the data folder; CreateDataDir has
 * to run before anything is written there.
 */
#include "engine/storage/paths.h"

#include "engine/core/log.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace {

constexpr const char* kAppFolder = "songquiz";

std::string FromEnvironment(const char* name)
{
    // Unset and set-but-empty both come out as an empty string, so callers test only for empty.
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string AccountHome()
{
    // The entry belongs to the C library and a later lookup may overwrite it, so the folder is
    // copied out as a string at once.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return {};
}

} // namespace

Paths::Environment Paths::Environment::Current()
{
    Environment environment;
    environment.xdgDataHome = FromEnvironment("XDG_DATA_HOME");
    environment.home = FromEnvironment("HOME");
    if (environment.home.empty())
        environment.home = AccountHome();
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // On failure executableDir stays empty, and DefaultAssetsDir then searches from the current
    // directory.
    if (!error)
        environment.executableDir = executable.parent_path();
    return environment;
}

Paths::Paths(std::filesystem::path dataDir, std::filesystem::path assetsDir)
    : dataDir(std::move(dataDir))
    , assetsDir(std::move(assetsDir))
{
}

Paths Paths::Resolve(const Overrides& overrides, const Environment& environment)
{
    // Each folder is decided separately, and a default is worked out only without an override, so
    // an overridden folder logs no fallback warning.
    return Paths(overrides.dataDir.empty() ? DefaultDataDir(environment) : overrides.dataDir,
        overrides.assetsDir.empty() ? DefaultAssetsDir(environment) : overrides.assetsDir);
}

std::filesystem::path Paths::DefaultDataDir(const Environment& environment)
{
    const std::filesystem::path xdg = environment.xdgDataHome;
    // An empty path is not absolute, so an unset variable also falls through to the home folder.
    if (xdg.is_absolute())
        return xdg / kAppFolder;
    if (!environment.home.empty())
        return std::filesystem::path(environment.home) / ".local" / "share" / kAppFolder;
    // No home at all (a bare service account): keep the data beside where we were started.
    Log::Warning("paths: no home folder known; keeping data in ./{}", kAppFolder);
    return std::filesystem::path(kAppFolder);
}

std::filesystem::path Paths::DefaultAssetsDir(const Environment& environment)
{
    const std::filesystem::path base = environment.executableDir.empty() ? "." : environment.executableDir;
    // SQ_SHARE_FROM_BIN, from the build: an installed tree's shared-files folder seen from bin/.
    const std::array candidates {base / "assets", base / ".." / "assets", base / SQ_SHARE_FROM_BIN / "assets"};
    for (const std::filesystem::path& candidate : candidates) {
        std::error_code error;
        // The error_code overload makes an unreadable candidate count as absent instead of
        // throwing. Normalising turns /opt/game/bin/../assets into /opt/game/assets.
        if (std::filesystem::is_directory(candidate, error))
            return candidate.lexically_normal();
    }
    const std::filesystem::path fallback = candidates[1].lexically_normal();
    Log::Warning("paths: no assets folder found beside {}; looking in {}", base.string(), fallback.string());
    return fallback;
}

Result<void> Paths::CreateDataDir() const
{
    std::error_code error;
    std::filesystem::create_directories(dataDir, error);
    // The call's bool is also false when the folder already exists, so only the error code tells a
    // failure.
    if (error)
        return Error {"cannot make the data folder " + dataDir.string() + ": " + error.message()};
    if (!std::filesystem::is_directory(dataDir, error))
        return Error {"the data path " + dataDir.string() + " is not a folder"};
    return {};
}
