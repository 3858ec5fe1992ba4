#include "account/product/product_tokens.hpp"

#include "platform/http_server/access_control.hpp"
#include "storage/secrets/credentials.hpp"
#include "support/encoding/sha256.hpp"
#include "support/json/json_text.hpp"
#include "support/random/random_text.hpp"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

namespace brindlemoor::account {
namespace {

constexpr auto token_store_failure = ProductAuthError::SecureStorage;
constexpr std::string_view chunk_target_prefix = "Brindlemoor/ProductAuth/v1/chunk/";

std::unexpected<ProductAuthError> store_fails() { return std::unexpected(token_store_failure); }

bool is_hex_text(std::string_view text, std::size_t length) {
  return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

bool begins_with_marker(std::string_view value) { return value.starts_with(credential_manifest_marker); }

// An integer member within [0, limit]; fractions and negative numbers are not.
template <class T>
std::optional<T> unsigned_member(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return std::nullopt;
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    if (value > std::numeric_limits<T>::max()) return std::nullopt;
    return static_cast<T>(value);
  }
  const auto value = found->get<std::int64_t>();
  if (value < 0 || static_cast<std::uint64_t>(value) > std::numeric_limits<T>::max()) return std::nullopt;
  return static_cast<T>(value);
}

std::optional<std::string> text_member(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::string manifest_value(const CredentialManifest& manifest) {
  return std::string(credential_manifest_marker) + support::write_record<nlohmann::ordered_json>(manifest).dump();
}

std::size_t chunks_for(std::size_t length) { return (length + token_chunk_size - 1) / token_chunk_size; }

// The generation a marker value names, read leniently: a value that fails
// validation may still say which chunk slots belong to it.
std::optional<std::string> claimed_generation(std::string_view value) {
  if (value.size() > max_manifest_value_bytes) return std::nullopt;
  value.remove_prefix(credential_manifest_marker.size());
  auto document = support::parse_json_document(value, support::DuplicateKeys::keep_last);
  if (!document || !document->value.is_object()) return std::nullopt;
  auto generation = text_member(document->value, "generation");
  if (!generation || !is_hex_text(*generation, 32)) return std::nullopt;
  return generation;
}

}  // namespace

const support::RecordReader<StoredTokens>& record_reader(support::Tag<StoredTokens>) {
  using R = StoredTokens;
  using support::field;
  static const support::RecordReader<R> reader(
      "StoredTokens", support::UnknownKeys::ignore,
      {field("access_token", &R::access_token), field("expires_at", &R::expires_at), field("id_token", &R::id_token),
       field("refresh_token", &R::refresh_token)});
  return reader;
}

const support::RecordReader<CredentialManifest>& record_reader(support::Tag<CredentialManifest>) {
  using R = CredentialManifest;
  using support::field;
  static const support::RecordReader<R> reader(
      "CredentialManifest", support::UnknownKeys::ignore,
      {field("version", &R::version), field("generation", &R::generation), field("length", &R::length),
       field("chunk_size", &R::chunk_size), field("chunks", &R::chunks), field("sha256", &R::sha256)});
  return reader;
}

std::string serialize_stored_tokens(const StoredTokens& tokens) {
  return support::write_record<nlohmann::ordered_json>(tokens).dump();
}

std::optional<StoredTokens> parse_stored_tokens(std::string_view json) {
  auto document = support::parse_json_document(json, support::DuplicateKeys::refuse);
  if (!document || !document->value.is_object()) return std::nullopt;
  const auto& object = document->value;
  auto access_token = text_member(object, "access_token");
  auto refresh_token = text_member(object, "refresh_token");
  const auto expires_at = object.find("expires_at");
  if (!access_token || !refresh_token || expires_at == object.end() || !expires_at->is_number_integer() ||
      (expires_at->is_number_unsigned() &&
       expires_at->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
    return std::nullopt;
  }
  StoredTokens tokens{.access_token = std::move(*access_token),
                      .refresh_token = std::move(*refresh_token),
                      .id_token = std::nullopt,
                      .expires_at = expires_at->get<std::int64_t>()};
  if (const auto id = object.find("id_token"); id != object.end() && !id->is_null()) {
    if (!id->is_string()) return std::nullopt;
    tokens.id_token = id->get<std::string>();
  }
  return tokens;
}

bool validate_credential_manifest(const CredentialManifest& manifest) {
  return manifest.version == 1 && manifest.chunk_size == token_chunk_size && manifest.length <= max_token_json_bytes &&
         manifest.chunks <= max_token_chunks && manifest.chunks == chunks_for(manifest.length) &&
         is_hex_text(manifest.generation, 32) && is_hex_text(manifest.sha256, 64);
}

TokenResult<std::optional<CredentialManifest>> parse_credential_manifest(std::string_view value) {
  if (!begins_with_marker(value)) return std::optional<CredentialManifest>();
  if (value.size() > max_manifest_value_bytes) return store_fails();
  auto document =
      support::parse_json_document(value.substr(credential_manifest_marker.size()), support::DuplicateKeys::refuse);
  if (!document || !document->value.is_object() || document->value.size() != 6) return store_fails();
  const auto& object = document->value;
  const auto version = unsigned_member<std::uint8_t>(object, "version");
  auto generation = text_member(object, "generation");
  const auto length = unsigned_member<std::uint32_t>(object, "length");
  const auto chunk_size = unsigned_member<std::uint16_t>(object, "chunk_size");
  const auto chunks = unsigned_member<std::uint16_t>(object, "chunks");
  auto sha256 = text_member(object, "sha256");
  if (!version || !generation || !length || !chunk_size || !chunks || !sha256) return store_fails();
  CredentialManifest manifest{.version = *version,
                              .generation = std::move(*generation),
                              .length = *length,
                              .chunk_size = *chunk_size,
                              .chunks = *chunks,
                              .sha256 = std::move(*sha256)};
  if (!validate_credential_manifest(manifest)) return store_fails();
  return std::optional<CredentialManifest>(std::move(manifest));
}

std::optional<std::string> chunk_target_name(std::string_view generation, std::size_t index) {
  if (!is_hex_text(generation, 32) || index >= max_token_chunks) return std::nullopt;
  return std::string(chunk_target_prefix) + std::string(generation) + "/" + std::to_string(index);
}

TokenResult<void> delete_chunk_generation(platform::CredentialVault& vault, std::string_view generation) {
  TokenResult<void> outcome;
  for (std::size_t index = 0; index < max_token_chunks; ++index) {
    const auto name = chunk_target_name(generation, index);
    if (!name) continue;
    if (auto deleted = storage::delete_generic_credential(vault, *name); !deleted) outcome = deleted;
  }
  return outcome;
}

TokenResult<std::optional<StoredTokens>> load_product_tokens(platform::CredentialVault& vault) {
  auto value = storage::read_generic_credential(vault, storage::product_auth_target, max_token_json_bytes);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::optional<StoredTokens>();
  auto manifest = parse_credential_manifest(**value);
  if (!manifest) return std::unexpected(manifest.error());
  std::string json;
  if (!*manifest) {
    json = std::move(**value);
  } else {
    const auto& current = **manifest;
    for (std::size_t index = 0; index < current.chunks; ++index) {
      const auto name = chunk_target_name(current.generation, index);
      if (!name) return store_fails();
      auto chunk = storage::read_generic_credential(vault, *name, token_chunk_size);
      if (!chunk) return std::unexpected(chunk.error());
      const std::size_t expected = std::min<std::size_t>(current.length - json.size(), token_chunk_size);
      if (!*chunk || (*chunk)->size() != expected) return store_fails();
      json += **chunk;
    }
    if (json.size() != current.length) return store_fails();
    if (!platform::tokens_equal(support::sha256_hex(json), current.sha256)) return store_fails();
  }
  auto tokens = parse_stored_tokens(json);
  if (!tokens) return store_fails();
  return std::optional<StoredTokens>(std::move(*tokens));
}

TokenResult<void> store_product_tokens(platform::CredentialVault& vault, const StoredTokens& tokens) {
  const std::string json = serialize_stored_tokens(tokens);
  if (json.size() > max_token_json_bytes) return std::unexpected(ProductAuthError::InvalidResponse);
  const CredentialManifest manifest{.version = 1,
                                    .generation = support::random_hex(16),
                                    .length = static_cast<std::uint32_t>(json.size()),
                                    .chunk_size = static_cast<std::uint16_t>(token_chunk_size),
                                    .chunks = static_cast<std::uint16_t>(chunks_for(json.size())),
                                    .sha256 = support::sha256_hex(json)};
  const std::string value = manifest_value(manifest);
  if (value.size() > max_manifest_value_bytes) return store_fails();

  auto current = storage::read_generic_credential(vault, storage::product_auth_target, max_token_json_bytes);
  if (!current) return std::unexpected(current.error());
  std::optional<std::string> old_generation;
  if (*current) {
    // A marker value that does not validate is refused rather than replaced:
    // its chunks could not be found again once it is gone.
    auto old = parse_credential_manifest(**current);
    if (!old) return std::unexpected(old.error());
    if (*old) old_generation = (*old)->generation;
  }

  for (std::size_t index = 0; index < manifest.chunks; ++index) {
    const auto name = chunk_target_name(manifest.generation, index);
    const auto offset = index * token_chunk_size;
    auto written =
        name ? storage::write_generic_credential(vault, *name, std::string_view(json).substr(offset, token_chunk_size))
             : TokenResult<void>(store_fails());
    if (!written) {
      (void)delete_chunk_generation(vault, manifest.generation);
      return written;
    }
  }
  if (auto written = storage::write_generic_credential(vault, storage::product_auth_target, value); !written) {
    (void)delete_chunk_generation(vault, manifest.generation);
    return written;
  }
  if (old_generation && *old_generation != manifest.generation) {
    return delete_chunk_generation(vault, *old_generation);
  }
  return {};
}

TokenResult<void> delete_product_tokens(platform::CredentialVault& vault) {
  auto current = storage::read_generic_credential(vault, storage::product_auth_target, max_token_json_bytes);
  if (!current) return std::unexpected(current.error());
  if (!*current) return storage::delete_generic_credential(vault, storage::product_auth_target);
  auto manifest = parse_credential_manifest(**current);
  if (!manifest) {
    // A marker value that does not validate would otherwise stay for good:
    // reading and writing refuse it, so only sign-out can clear it. Its
    // chunks go with it when it still names a generation.
    const auto generation = claimed_generation(**current);
    if (auto deleted = storage::delete_generic_credential(vault, storage::product_auth_target); !deleted) {
      return deleted;
    }
    return generation ? delete_chunk_generation(vault, *generation) : TokenResult<void>();
  }
  if (!*manifest) return storage::delete_generic_credential(vault, storage::product_auth_target);
  if (auto deleted = storage::delete_generic_credential(vault, storage::product_auth_target); !deleted) return deleted;
  return delete_chunk_generation(vault, (*manifest)->generation);
}

}  // namespace brindlemoor::account
