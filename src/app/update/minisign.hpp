#pragma once
// Checking minisign signatures (Ed25519) with libsodium. Keys and signatures
// travel as Base64 of their files' text, as the updater's settings and the
// update service hold them.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brindlemoor::app {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Base64 of a public-key file: an "untrusted comment:" line, then the key line.
std::optional<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_key_file);

// True when the signature file (in Base64) was made by `key` over `message`:
// the key ids agree, the signature holds (over the message itself or over
// its BLAKE2b-512 hash, as the file says) and so does the signature of its
// trusted comment.
bool minisign_verifies(std::string_view message, std::string_view base64_signature_file, const MinisignPublicKey& key);

}  // namespace brindlemoor::app
