#include "app/update/minisign.hpp"

#include "support/encoding/base64.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <sodium.h>

namespace brindlemoor::app {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
constexpr std::string_view legacy_algorithm = "Ed";  // signs the message itself
constexpr std::string_view hashed_algorithm = "ED";  // signs the message's BLAKE2b-512 hash

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The lines of a key or signature file, without their line ends; a last
// line feed does not open another line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

bool verify_detached(std::string_view signature, std::string_view message, const MinisignPublicKey& key) {
  return signature.size() == crypto_sign_BYTES &&
         crypto_sign_verify_detached(bytes_of(signature), bytes_of(message), message.size(), key.key.data()) == 0;
}

}  // namespace

std::optional<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_key_file) {
  const auto file = support::decode_standard_base64(base64_key_file);
  if (!file) return std::nullopt;
  const auto lines = lines_of(*file);
  if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix)) return std::nullopt;
  const auto key_line = support::decode_standard_base64(lines[1]);
  MinisignPublicKey key;
  if (!key_line || key_line->size() != 2 + key.key_id.size() + key.key.size() ||
      !key_line->starts_with(legacy_algorithm)) {
    return std::nullopt;
  }
  std::copy_n(key_line->begin() + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(key_line->begin() + 2 + static_cast<std::ptrdiff_t>(key.key_id.size()), key.key.size(), key.key.begin());
  return key;
}

bool minisign_verifies(std::string_view message, std::string_view base64_signature_file, const MinisignPublicKey& key) {
  if (!sodium_ready()) return false;
  const auto file = support::decode_standard_base64(base64_signature_file);
  if (!file) return false;
  const auto lines = lines_of(*file);
  if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix)) {
    return false;
  }
  const auto signature_line = support::decode_standard_base64(lines[1]);
  const auto comment_signature = support::decode_standard_base64(lines[3]);
  if (!signature_line || !comment_signature || signature_line->size() != 2 + key.key_id.size() + crypto_sign_BYTES) {
    return false;
  }
  const std::string_view algorithm = std::string_view(*signature_line).substr(0, 2);
  const std::string_view key_id = std::string_view(*signature_line).substr(2, key.key_id.size());
  const std::string_view signature = std::string_view(*signature_line).substr(2 + key.key_id.size());
  if (!std::equal(key_id.begin(), key_id.end(), key.key_id.begin(),
                  [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; })) {
    return false;
  }

  bool holds = false;
  if (algorithm == legacy_algorithm) {
    holds = verify_detached(signature, message, key);
  } else if (algorithm == hashed_algorithm) {
    std::string digest(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(), bytes_of(message),
                       message.size(), nullptr, 0);
    holds = verify_detached(signature, digest, key);
  }
  if (!holds) return false;

  // The trusted comment is signed together with the signature, so that it
  // cannot be swapped for another.
  std::string signed_comment(signature);
  signed_comment.append(lines[2].substr(trusted_prefix.size()));
  return verify_detached(*comment_signature, signed_comment, key);
}

}  // namespace brindlemoor::app
