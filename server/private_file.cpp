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

/// What an open file may become: exactly the owner's read and write (one just made, whatever
/// the umask took away), or what the owner had of it and nothing for others (one found there,
/// so a read-only copy stays read-only).
enum class Target { OwnerReadWrite, OwnersOwn };

Result<void> Restrict(int handle, const std::filesystem::path& file, Target target)
{
    struct stat status {};
    if (::fstat(handle, &status) != 0)
        return Error {fmt::format("{}: {}", file.string(), std::strerror(errno))};
    const mode_t current = status.st_mode & 07777;
    const mode_t wanted = target == Target::OwnerReadWrite ? kOwnerOnly : (current & S_IRWXU);
    if (current == wanted)
        return {};
    if (::fchmod(handle, wanted) != 0) {
        // Not ours to change (another user's file, shared on purpose): said, not fatal.
        Log::Warning("server: {} may be readable by others and cannot be made private: {}", file.string(), std::strerror(errno));
        return {};
    }
    if ((current & (S_IRWXG | S_IRWXO)) != 0 && status.st_size > 0)
        Log::Warning("server: {} was readable by others; it is now its owner's only", file.string());
    return {};
}

} // namespace

Result<void> EnsurePrivateFile(const std::filesystem::path& file)
{
    const int handle = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnly);
    if (handle < 0) {
        // One that is there already may be read-only (a copy being looked at): it is only narrowed.
        if (errno == EEXIST)
            return NarrowToOwner(file);
        return Error {fmt::format("cannot open {}: {}", file.string(), std::strerror(errno))};
    }
    Result<void> narrowed = Restrict(handle, file, Target::OwnerReadWrite);
    ::close(handle);
    return narrowed;
}

Result<void> NarrowToOwner(const std::filesystem::path& file)
{
    const int handle = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0)
        return errno == ENOENT ? Result<void> {} : Result<void> {Error {fmt::format("cannot open {}: {}", file.string(), std::strerror(errno))}};
    Result<void> narrowed = Restrict(handle, file, Target::OwnersOwn);
    ::close(handle);
    return narrowed;
}

Result<void> WriteNewPrivateFile(const std::filesystem::path& file, std::string_view bytes)
{
    const int handle = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnly);
    if (handle < 0)
        return Error {fmt::format("cannot make {}: {}", file.string(), std::strerror(errno))};
    Result<void> outcome = Restrict(handle, file, Target::OwnerReadWrite);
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
