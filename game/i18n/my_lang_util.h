#pragma once

#include "engine/core/result.h"

#include <string>
#include <string_view>

/// The character scrambler: each 16-bit code unit of a text is combined by XOR with the key's
/// code unit at the same position modulo the key's length, so the same operation scrambles and
/// unscrambles. It hides one short text (the placeholder of the localization table) from a
/// casual look at the settings; it is not encryption and guards nothing secret.
class MyLangUtil {
public:
    /// The scrambled form of content. An empty key is refused: it would divide by zero.
    [[nodiscard]] static Result<std::u16string> Encrypt(std::u16string_view content, std::u16string_view secretKey);
    /// The plain text of scrambled data, made on a copy: the data is left as it was.
    [[nodiscard]] static Result<std::u16string> Decrypt(std::u16string_view data, std::u16string_view secretKey);

    /// UTF-8 to UTF-16 and back; a malformed sequence becomes U+FFFD.
    [[nodiscard]] static std::u16string ToUtf16(std::string_view utf8);
    [[nodiscard]] static std::string ToUtf8(std::u16string_view utf16);
    /// Code units as four hex digits each, the way a scrambled text is kept in the settings
    /// (its code units may be anything, a NUL included).
    [[nodiscard]] static std::string ToHex(std::u16string_view units);
    [[nodiscard]] static Result<std::u16string> FromHex(std::string_view hex);

private:
    [[nodiscard]] static Result<std::u16string> Apply(std::u16string_view input, std::u16string_view secretKey);
};
