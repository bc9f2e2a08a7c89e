#pragma once

#include "engine/core/result.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

/// Seals the personal data the server must keep (a payee's name, phone and account) with
/// AES-256-GCM under a key from the server's settings, so the database file never holds
/// them in the clear and a changed byte is caught when they are opened. Each sealed text is
/// hex of a fresh 12-byte nonce, the ciphertext and the 16-byte tag.
class PersonalDataCipher {
public:
    using Key = std::array<std::uint8_t, 32>;

    explicit PersonalDataCipher(const Key& key)
        : key(key)
    {
    }

    /// The key in a file of 64 hex digits. With create, a missing file is made with a new
    /// random key, readable by its owner only.
    [[nodiscard]] static Result<PersonalDataCipher> FromKeyFile(const std::filesystem::path& file, bool create);
    /// A cipher with a random key, for state that lives only as long as the process.
    [[nodiscard]] static Result<PersonalDataCipher> WithRandomKey();
    /// The key of 64 hex digits.
    [[nodiscard]] static Result<Key> ParseKey(std::string_view hex);

    [[nodiscard]] Result<std::string> Seal(std::string_view plain) const;
    [[nodiscard]] Result<std::string> Open(std::string_view sealed) const;

private:
    Key key;
};
