#pragma once
// The signed-in session's tokens in the credential store. The token JSON is
// kept in chunks of at most 2048 bytes under per-write generation names, and
// the main target holds a manifest that names the current generation, so
// that a write that fails part-way leaves the earlier tokens readable. A main
// value without the marker line is the older single-value form: the token
// JSON itself.
//
// The operations take no lock: callers hold the product account lock around
// each whole sequence of them.

#include "platform/credentials/credential_vault.hpp"
#include "records/product_auth_error.hpp"
#include "support/json/json_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::account {

struct StoredTokens {
  std::string access_token;
  std::string refresh_token;
  std::optional<std::string> id_token;
  std::int64_t expires_at = 0;  // Unix seconds after which the access token counts as expired
};

struct CredentialManifest {
  std::uint8_t version = 1;
  std::string generation;  // 32 hexadecimal digits
  std::uint32_t length = 0;
  std::uint16_t chunk_size = 2048;
  std::uint16_t chunks = 0;
  std::string sha256;  // 64 hexadecimal digits
};

// The stored forms: the tokens' keys in byte order, the manifest's in its own.
const support::RecordReader<StoredTokens>& record_reader(support::Tag<StoredTokens>);
const support::RecordReader<CredentialManifest>& record_reader(support::Tag<CredentialManifest>);

inline constexpr std::string_view credential_manifest_marker = "BMPA-CHUNKED-V1\n";
inline constexpr std::size_t token_chunk_size = 2048;
inline constexpr std::size_t max_token_chunks = 32;
inline constexpr std::size_t max_token_json_bytes = 65536;
inline constexpr std::size_t max_manifest_value_bytes = 2048;

template <class T>
using TokenResult = std::expected<T, ProductAuthError>;

// Compact, keys `access_token`, `expires_at`, `id_token` (text or null),
// `refresh_token`.
std::string serialize_stored_tokens(const StoredTokens& tokens);
// Unknown keys ignored, a key given twice refused, `id_token` may be absent.
std::optional<StoredTokens> parse_stored_tokens(std::string_view json);

// None when the value is no manifest (shorter than the marker line or not
// beginning with it); `SecureStorage` when it begins with the marker line
// but does not decode or validate.
TokenResult<std::optional<CredentialManifest>> parse_credential_manifest(std::string_view value);
bool validate_credential_manifest(const CredentialManifest& manifest);

// "Brindlemoor/ProductAuth/v1/chunk/<generation>/<index>"; none unless the
// generation is 32 hexadecimal digits and the index below 32.
std::optional<std::string> chunk_target_name(std::string_view generation, std::size_t index);

// Deletes all 32 chunk slots of the generation; carries on past a failure
// and answers the last one.
TokenResult<void> delete_chunk_generation(platform::CredentialVault& vault, std::string_view generation);

TokenResult<std::optional<StoredTokens>> load_product_tokens(platform::CredentialVault& vault);
TokenResult<void> store_product_tokens(platform::CredentialVault& vault, const StoredTokens& tokens);
TokenResult<void> delete_product_tokens(platform::CredentialVault& vault);

}  // namespace brindlemoor::account
