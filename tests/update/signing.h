#pragma once

// Ed25519 keys and signatures in the text form the updater checks, made at test time.

#include <sodium.h>

#include <string>

class TestSigningKey {
public:
    TestSigningKey() {
        if (sodium_init() < 0) return;
        crypto_sign_keypair(publicKey, secretKey);
        randombytes_buf(keyId, sizeof keyId);
    }

    // The same key id with another key pair: a signature made with it must not verify.
    TestSigningKey ImpostorWithSameId() const {
        TestSigningKey other;
        std::copy(std::begin(keyId), std::end(keyId), std::begin(other.keyId));
        return other;
    }

    // The key's one line of base64 text.
    std::string PublicKeyLine() const {
        return Base64(std::string("Ed") + Raw(keyId, sizeof keyId) + Raw(publicKey, sizeof publicKey));
    }

    // The whole public key file, as the signing tool writes it.
    std::string PublicKeyFile() const { return "untrusted comment: test public key\n" + PublicKeyLine() + "\n"; }

    // A signature file for data: with the algorithm "ED" over its BLAKE2b-512 hash, with any
    // other (the checked form is "Ed") over the data itself. The trusted comment names the
    // version the tests offer.
    std::string Sign(const std::string& data, const std::string& algorithm = "ED",
                     const std::string& trustedComment = "timestamp:1765792800\tfile:update.rar\tversion:0.9") const {
        std::string message = data;
        if (algorithm == "ED") {
            unsigned char hash[crypto_generichash_BYTES_MAX];
            crypto_generichash(hash, sizeof hash, Bytes(data), data.size(), nullptr, 0);
            message = Raw(hash, sizeof hash);
        }
        std::string signature = Detached(message);
        std::string global = Detached(signature + trustedComment);
        return "untrusted comment: signature from a test key\n" +
               Base64(algorithm + Raw(keyId, sizeof keyId) + signature) +
               "\ntrusted comment: " + trustedComment + "\n" + Base64(global) + "\n";
    }

private:
    static const unsigned char* Bytes(const std::string& text) {
        return reinterpret_cast<const unsigned char*>(text.data());
    }
    static std::string Raw(const unsigned char* bytes, size_t size) {
        return std::string(reinterpret_cast<const char*>(bytes), size);
    }
    std::string Detached(const std::string& message) const {
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached(signature, nullptr, Bytes(message), message.size(), secretKey);
        return Raw(signature, sizeof signature);
    }
    static std::string Base64(const std::string& bytes) {
        std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(text.data(), text.size(), Bytes(bytes), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
        text.resize(text.size() - 1);
        return text;
    }

    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    unsigned char keyId[8];
};
