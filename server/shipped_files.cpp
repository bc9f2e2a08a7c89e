/*
 * Finds the folders shipped with the server by starting from the running program's own folder, so
 * the working directory plays no part. ServerData and Assets hand what ExecutableDir tells them to
 * Find.
 */
#include "server/shipped_files.h"

#include <array>
#include <system_error>

// SQ_SHARE_FROM_BIN, from the build: the shared-files folder of an installed tree relative to
// its programs' folder ("../share/songquiz" for the usual layout).

std::filesystem::path ShippedFiles::Find(const std::filesystem::path& executableDir, std::string_view name)
{
    const std::array candidates {executableDir / ".." / name, executableDir / SQ_SHARE_FROM_BIN / name};
    for (const std::filesystem::path& candidate : candidates) {
        std::error_code error;
        // The error_code overload answers false for an absent candidate instead of throwing, so
        // the search reaches the second place.
        if (std::filesystem::is_directory(candidate, error))
            return candidate.lexically_normal();
    }
    return candidates.front().lexically_normal();
}

std::filesystem::path ShippedFiles::ExecutableDir()
{
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path {} : executable.parent_path();
}

std::filesystem::path ShippedFiles::ServerData()
{
    const std::filesystem::path dir = ExecutableDir();
    // From an empty folder Find would try "../server-data", relative to the working directory, so
    // the empty path is returned instead.
    return dir.empty() ? dir : Find(dir, "server-data");
}

std::filesystem::path ShippedFiles::Assets()
{
    const std::filesystem::path dir = ExecutableDir();
    return dir.empty() ? dir : Find(dir, "assets");
}
