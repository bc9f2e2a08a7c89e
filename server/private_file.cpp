#include "server/private_file.h"

#include "engine/core/log.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

/// Narrows an open file to the owner's read and write; the umask has no say in fchmod.
Result<void> Narrow(int handle, const std::filesystem::path& file)
{
    struct stat status {};
    if (::fstat(handle, &status) != 0)
        return Error {fmt::format("{}: {}", file.string(), std::strerror(errno))};
    if ((status.st_mode & 07777) == kOwnerOnly)
        return {};
    if (::fchmod(handle, kOwnerOnly) != 0) {
        // Not ours to change (another user's file, shared on purpose): said, not fatal.
        Log::Warning("server: {} may be readable by others and cannot be made private: {}", file.string(), std::strerror(errno));
        return {};
    }
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0 && status.st_size > 0)
        Log::Warning("server: {} was readable by others; it is now its owner's only", file.string());
    return {};
}

} // namespace

Result<void> EnsurePrivateFile(const std::filesystem::path& file)
{
    const int handle = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kOwnerOnly);
    if (handle < 0)
        return Error {fmt::format("cannot open {}: {}", file.string(), std::strerror(errno))};
    Result<void> narrowed = Narrow(handle, file);
    ::close(handle);
    return narrowed;
}

Result<void> NarrowToOwner(const std::filesystem::path& file)
{
    const int handle = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0)
        return errno == ENOENT ? Result<void> {} : Result<void> {Error {fmt::format("cannot open {}: {}", file.string(), std::strerror(errno))}};
    Result<void> narrowed = Narrow(handle, file);
    ::close(handle);
    return narrowed;
}

Result<void> WriteNewPrivateFile(const std::filesystem::path& file, std::string_view bytes)
{
    const int handle = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnly);
    if (handle < 0)
        return Error {fmt::format("cannot make {}: {}", file.string(), std::strerror(errno))};
    Result<void> outcome = Narrow(handle, file);
    while (outcome && !bytes.empty()) {
        const ssize_t written = ::write(handle, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            outcome = Error {fmt::format("cannot write {}: {}", file.string(), std::strerror(errno))};
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (outcome && ::fsync(handle) != 0)
        outcome = Error {fmt::format("cannot write {}: {}", file.string(), std::strerror(errno))};
    ::close(handle);
    if (!outcome)
        ::unlink(file.c_str());
    return outcome;
}
