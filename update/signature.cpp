/*
 * Checks a detached Ed25519 signature of a file, with the key and signature given as text.
 * VerifySignature parses both, compares their key ids, checks the signature that covers the
 * trusted comment, and reads the file only after that. Reading the key also initialises libsodium,
 * so it comes before the other library calls. A parse or read failure travels up as an empty
 * optional and ends as false.
 */
#include "update/signature.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <optional>
#include <vector>

namespace {

constexpr size_t kKeyIdBytes = 8;
using Bytes = std::vector<unsigned char>;

struct PublicKey {
    std::array<unsigned char, kKeyIdBytes> keyId;
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
};

bool IsLibraryReady() {
    // The static runs the initialisation once; sodium_init returns 1 when the library was already
    // set up, so that counts as success too.
    static const bool isReady = sodium_init() >= 0;
    return isReady;
}

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // Text without a final line end gives its rest as the last line; "a\n" gives one line,
        // with no empty one after it.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

std::optional<Bytes> DecodeBase64(std::string_view text, size_t expectedBytes) {
    Bytes bytes(expectedBytes + 1);
    size_t length = 0;
    const char* end = nullptr;
    // Given end, the decoder stops at a foreign character without an error, so end must be
    // compared with the end of the text. Blanks and tabs are skipped.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), " \t", &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size() || length != expectedBytes)
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

std::optional<PublicKey> ReadPublicKey(std::string_view text) {
    if (!IsLibraryReady()) return std::nullopt;
    std::string_view line;
    // The last line that is neither empty nor an untrusted comment wins. With none, line stays
    // empty, decodes to 0 bytes instead of 2 + 8 + 32 = 42, and is refused.
    for (std::string_view candidate : Lines(text))
        if (!candidate.empty() && !candidate.starts_with("untrusted comment:")) line = candidate;
    std::optional<Bytes> bytes = DecodeBase64(line, 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES);
    if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
    PublicKey key;
    std::copy_n(bytes->begin() + 2, kKeyIdBytes, key.keyId.begin());
    std::copy_n(bytes->begin() + 2 + kKeyIdBytes, key.key.size(), key.key.begin());
    return key;
}

// What the signature covers: the file's bytes, or their BLAKE2b-512 hash.
std::optional<Bytes> SignedMessage(const std::string& filePath, bool isHashed) {
    std::ifstream file(filePath, std::ios::binary);
    if (!file) return std::nullopt;
    Bytes whole;
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<char> chunk(1 << 16);
    // The last, short read fails yet still delivers bytes, hence gcount: 70000 bytes arrive as
    // 65536, then 4464.
    while (file.read(chunk.data(), chunk.size()) || file.gcount() > 0) {
        const auto* data = reinterpret_cast<const unsigned char*>(chunk.data());
        size_t size = static_cast<size_t>(file.gcount());
        if (isHashed) crypto_generichash_update(&state, data, size);
        else whole.insert(whole.end(), data, data + size);
    }
    // Reaching the end sets only the eof and fail bits; bad means a real read error, where the
    // bytes so far must not be used.
    if (file.bad()) return std::nullopt;
    if (!isHashed) return whole;
    Bytes hash(crypto_generichash_BYTES_MAX);
    crypto_generichash_final(&state, hash.data(), hash.size());
    return hash;
}

bool IsSignedBy(const unsigned char* signature, const Bytes& message, const PublicKey& key) {
    return crypto_sign_verify_detached(signature, message.data(), message.size(), key.key.data()) == 0;
}

}  // namespace

bool IsPublicKey(std::string_view publicKey) { return ReadPublicKey(publicKey).has_value(); }

bool VerifySignature(const std::string& filePath, std::string_view signatureText, std::string_view publicKey,
                     std::string* trustedComment) {
    constexpr std::string_view kTrustedPrefix = "trusted comment: ";
    std::optional<PublicKey> key = ReadPublicKey(publicKey);
    std::vector<std::string_view> lines = Lines(signatureText);
    if (!key || lines.size() < 4 || !lines[0].starts_with("untrusted comment:") ||
        !lines[2].starts_with(kTrustedPrefix))
        return false;
    std::optional<Bytes> signature = DecodeBase64(lines[1], 2 + kKeyIdBytes + crypto_sign_BYTES);
    std::optional<Bytes> globalSignature = DecodeBase64(lines[3], crypto_sign_BYTES);
    if (!signature || !globalSignature || (*signature)[0] != 'E') return false;
    char algorithm = static_cast<char>((*signature)[1]);
    if ((algorithm != 'd' && algorithm != 'D') ||
        !std::equal(key->keyId.begin(), key->keyId.end(), signature->begin() + 2))
        return false;

    // The trusted comment is bound to the signature by a second signature over both.
    const unsigned char* fileSignature = signature->data() + 2 + kKeyIdBytes;
    // The signed bytes are the 64 raw signature bytes, without algorithm and key id, then the
    // comment text without its prefix.
    Bytes comment(fileSignature, fileSignature + crypto_sign_BYTES);
    std::string_view trusted = lines[2].substr(kTrustedPrefix.size());
    comment.insert(comment.end(), trusted.begin(), trusted.end());
    if (!IsSignedBy(globalSignature->data(), comment, *key)) return false;

    std::optional<Bytes> message = SignedMessage(filePath, algorithm == 'D');
    if (!message || !IsSignedBy(fileSignature, *message, *key)) return false;
    // Written only once both signatures hold, so a false result leaves the caller's string as it
    // was.
    if (trustedComment) *trustedComment = std::string(trusted);
    return true;
}
