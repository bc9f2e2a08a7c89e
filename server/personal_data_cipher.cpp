/*
 * Turns texts into authenticated hex strings and back under one 32-byte key held by the object.
 * The key comes from a hex file, from the random generator or straight from the caller; sealing
 * and opening only read it, and each call makes its own OpenSSL context, so calls share no
 * changing state. Both directions compute their offsets from the same two size constants, which
 * therefore fix the format of stored texts.
 */
#include "server/personal_data_cipher.h"

#include "server/private_file.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <fstream>
#include <memory>
#include <vector>

namespace {

// This is OpenSSL's default nonce length for GCM, which the code relies on by never setting
// another.
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::string ToHex(const std::vector<std::uint8_t>& bytes)
{
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes)
        hex += fmt::format("{:02x}", byte);
    return hex;
}

std::optional<std::vector<std::uint8_t>> FromHex(std::string_view hex)
{
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(hex.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char* first = hex.data() + 2 * i;
        // The end check catches a pair that is only half hex: "1g" parses as 1 but stops after one
        // character, and is refused.
        const auto [end, error] = std::from_chars(first, first + 2, bytes[i], 16);
        if (error != std::errc {} || end != first + 2)
            return std::nullopt;
    }
    return bytes;
}

}

Result<PersonalDataCipher::Key> PersonalDataCipher::ParseKey(std::string_view hex)
{
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r' || hex.back() == ' '))
        hex.remove_suffix(1);
    std::optional<std::vector<std::uint8_t>> bytes = FromHex(hex);
    Key key {};
    if (!bytes || bytes->size() != key.size())
        return Error {"the personal-data key is not 64 hex digits"};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

Result<PersonalDataCipher> PersonalDataCipher::WithRandomKey()
{
    Key key {};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        return Error {"no random bytes for the personal-data key"};
    return PersonalDataCipher(key);
}

Result<PersonalDataCipher> PersonalDataCipher::FromKeyFile(const std::filesystem::path& file, bool create)
{
    if (std::ifstream stream(file, std::ios::binary); stream) {
        // Wider permissions on a key file are narrowed before its text is read. If they cannot be
        // changed, NarrowToOwner only logs a warning and the key is still used.
        if (Result<void> narrowed = NarrowToOwner(file); !narrowed)
            return narrowed.GetError();
        std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        Result<Key> key = ParseKey(text);
        if (!key)
            return Error {fmt::format("{}: {}", file.string(), key.GetError().message)};
        return PersonalDataCipher(*key);
    }
    // A file that exists but cannot be read also gets here. With create, the exclusive open in
    // WriteNewPrivateFile then fails, so an existing key is not replaced, which would leave the
    // texts sealed under it unopenable.
    if (!create)
        return Error {fmt::format("cannot read the personal-data key {}", file.string())};
    Result<PersonalDataCipher> made = WithRandomKey();
    if (!made)
        return made;
    // Made readable by its owner only from the first byte: no moment at which others could read it.
    if (Result<void> written = WriteNewPrivateFile(file, ToHex({made->key.begin(), made->key.end()}) + "\n"); !written)
        return Error {fmt::format("cannot write the personal-data key: {}", written.GetError().message)};
    return made;
}

Result<std::string> PersonalDataCipher::Seal(std::string_view plain) const
{
    // GCM adds no padding, so 11 bytes of text take 12 + 11 + 16 = 39 bytes, or 78 hex digits.
    std::vector<std::uint8_t> out(kNonceBytes + plain.size() + kTagBytes);
    // The nonce is written at the front of the output and read from there as the IV. It must be
    // new for each call: repeating one under the same key breaks GCM's secrecy and its tag.
    if (RAND_bytes(out.data(), static_cast<int>(kNonceBytes)) != 1)
        return Error {"no random bytes for a nonce"};
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int written = 0;
    int last = 0;
    const bool sealed = context
        && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), out.data()) == 1
        && EVP_EncryptUpdate(context.get(), out.data() + kNonceBytes, &written,
               reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) == 1
        && EVP_EncryptFinal_ex(context.get(), out.data() + kNonceBytes + written, &last) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
               out.data() + kNonceBytes + plain.size()) == 1;
    if (!sealed)
        return Error {"personal data could not be sealed"};
    return ToHex(out);
}

Result<std::string> PersonalDataCipher::Open(std::string_view sealedHex) const
{
    std::optional<std::vector<std::uint8_t>> sealed = FromHex(sealedHex);
    // Empty text seals to exactly 28 bytes, so that length is still accepted.
    if (!sealed || sealed->size() < kNonceBytes + kTagBytes)
        return Error {"a sealed text is malformed"};
    const std::size_t length = sealed->size() - kNonceBytes - kTagBytes;
    std::string plain(length, '\0');
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int written = 0;
    int last = 0;
    // The tag has to be set before the final step, which checks it. Until that succeeds the bytes
    // in plain are unverified, so they are returned only when the whole chain holds.
    const bool opened = context
        && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), sealed->data()) == 1
        && EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
               sealed->data() + kNonceBytes, static_cast<int>(length)) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes),
               sealed->data() + kNonceBytes + length) == 1
        && EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + written, &last) == 1;
    if (!opened)
        return Error {"a sealed text does not open with this key"};
    return plain;
}
