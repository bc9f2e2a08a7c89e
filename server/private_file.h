#pragma once

#include "engine/core/result.h"

#include <filesystem>
#include <string_view>

/// Files of the server's state that only their owner may read or write (mode 0600), whatever
/// the umask: the database and the key that seals personal data. One that already exists with
/// a wider mode is narrowed to what its owner has of it, as it may have been made by an older
/// server or by hand.

/// Makes `file` empty when it is missing, else narrows its mode.
Result<void> EnsurePrivateFile(const std::filesystem::path& file);
/// Narrows the mode of `file` when it exists; nothing when it does not.
Result<void> NarrowToOwner(const std::filesystem::path& file);
/// Writes `bytes` into `file`, which must not exist yet, made 0600 from its first byte.
Result<void> WriteNewPrivateFile(const std::filesystem::path& file, std::string_view bytes);
