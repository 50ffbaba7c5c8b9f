#pragma once

#include <string>
#include <string_view>

// Signatures of update files: Ed25519 in the text form of the minisign tool, so that updates
// can be signed with it. A public key is the base64 text of "Ed", an 8-byte key id and the
// 32-byte key (the key file's second line; a whole key file is also taken). A signature file
// has four lines: an untrusted comment, the base64 text of the algorithm ("Ed" signs the file
// itself, "ED" its BLAKE2b-512 hash), the key id and the 64-byte signature, then
// "trusted comment: " with a text, and the base64 signature of the first signature followed
// by that text.

// Whether signatureText is a signature of the file at filePath made with the secret half of
// publicKey. False for a key or signature that cannot be read, a key id that differs, or a
// file that cannot be read.
// On success trustedComment (when given) receives the trusted comment's text.
bool VerifySignature(const std::string& filePath, std::string_view signatureText, std::string_view publicKey,
                     std::string* trustedComment = nullptr);

// Whether publicKey can be read as a public key at all.
bool IsPublicKey(std::string_view publicKey);
