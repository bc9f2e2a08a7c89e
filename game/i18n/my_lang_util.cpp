/*
 * Converts text between UTF-8, UTF-16 and hex digits, and XORs UTF-16 units with a repeating key.
 * A text is scrambled through ToUtf16, Encrypt and ToHex, and restored through FromHex, Decrypt
 * and ToUtf8 with the same key. No state is kept between calls. Bad characters are replaced, while
 * an empty key or bad hex is returned as an error.
 */
#include "game/i18n/my_lang_util.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

/// The next code point of utf8 from position at, which it moves past; kReplacement for a
/// malformed or overlong sequence, a surrogate or a value past U+10FFFF.
char32_t NextCodePoint(std::string_view utf8, std::size_t& at)
{
    // The caller must make sure that at is inside the text, because this byte is read unchecked.
    const auto lead = static_cast<unsigned char>(utf8[at++]);
    if (lead < 0x80)
        return lead;
    int extra = 0;
    char32_t value = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        value = lead & 0x07;
    } else {
        return kReplacement;
    }
    for (int i = 0; i < extra; ++i) {
        // The offending byte is not consumed, so decoding resumes with it: E3 41 gives U+FFFD and
        // then "A".
        if (at >= utf8.size() || (static_cast<unsigned char>(utf8[at]) & 0xC0) != 0x80)
            return kReplacement;
        value = (value << 6) | (static_cast<unsigned char>(utf8[at++]) & 0x3F);
    }
    // The smallest value each sequence length may carry, indexed by extra. C0 80 decodes to 0,
    // below 0x80, and is refused as overlong.
    static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (value < kLeast[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return kReplacement;
    return value;
}

// Writes one to four bytes by the size of value: U+20AC becomes E2 82 AC. Surrogates are not
// checked here, so ToUtf8 replaces lone ones first.
void AppendUtf8(std::string& out, char32_t value)
{
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (value >> 18));
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

}

Result<std::u16string> MyLangUtil::Apply(std::u16string_view input, std::u16string_view secretKey)
{
    if (secretKey.empty())
        return Error {"the scrambler key is empty"};
    std::u16string output(input);
    // With the key unit 0x4B, 0x61 becomes 0x2A, and a second pass gives 0x61 again. The result
    // can hold lone surrogates, which ToUtf8 would replace, so it has to be stored through ToHex.
    for (std::size_t i = 0; i < output.size(); ++i)
        output[i] = static_cast<char16_t>(output[i] ^ secretKey[i % secretKey.size()]);
    return output;
}

Result<std::u16string> MyLangUtil::Encrypt(std::u16string_view content, std::u16string_view secretKey)
{
    return Apply(content, secretKey);
}

Result<std::u16string> MyLangUtil::Decrypt(std::u16string_view data, std::u16string_view secretKey)
{
    return Apply(data, secretKey);
}

std::u16string MyLangUtil::ToUtf16(std::string_view utf8)
{
    std::u16string out;
    // Enough for any input, since no byte yields more than one unit.
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const char32_t value = NextCodePoint(utf8, at);
        if (value < 0x10000) {
            out += static_cast<char16_t>(value);
        } else {
            // U+1F600 leaves 0xF600 after the subtraction: its top ten bits give D83D, its low ten
            // DE00.
            out += static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
        }
    }
    return out;
}

std::string MyLangUtil::ToUtf8(std::u16string_view utf16)
{
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t unit = utf16[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        // Only a high unit directly followed by a low one forms a pair; the extra increment then
        // skips the low one.
        if (high && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((char32_t {unit} - 0xD800) << 10) + (char32_t {utf16[i + 1]} - 0xDC00));
            ++i;
        } else {
            AppendUtf8(out, high || low ? kReplacement : char32_t {unit});
        }
    }
    return out;
}

std::string MyLangUtil::ToHex(std::u16string_view units)
{
    std::string out;
    out.reserve(units.size() * 4);
    // The zero padding gives each unit the same width, so FromHex can cut the text without
    // separators.
    for (char16_t unit : units)
        out += fmt::format("{:04x}", static_cast<unsigned>(unit));
    return out;
}

Result<std::u16string> MyLangUtil::FromHex(std::string_view hex)
{
    if (hex.size() % 4 != 0)
        return Error {fmt::format("a scrambled text of {} hex digits is not whole code units", hex.size())};
    std::u16string out;
    for (std::size_t i = 0; i < hex.size(); i += 4) {
        std::uint16_t unit = 0;
        const char* first = hex.data() + i;
        const auto [end, error] = std::from_chars(first, first + 4, unit, 16);
        // from_chars stops at the first bad digit without an error, so "12g4" is caught only by
        // comparing the end.
        if (error != std::errc {} || end != first + 4)
            return Error {fmt::format("'{}' is not a hex code unit", hex.substr(i, 4))};
        out += static_cast<char16_t>(unit);
    }
    return out;
}
