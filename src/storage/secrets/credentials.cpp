#include "storage/secrets/credentials.hpp"

#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::storage {
namespace {

constexpr auto secure_storage = account::ProductAuthError::SecureStorage;

bool is_acceptable_credential_text(std::string_view text) {
  return text.size() <= max_credential_text_bytes && !support::trim_white_space(text).empty() &&
         text.find_first_of(std::string_view("\0\n\r", 3)) == std::string_view::npos;
}

}  // namespace

CredentialResult<std::optional<std::string>> read_generic_credential(platform::CredentialVault& vault,
                                                                     std::string_view target, std::size_t max_bytes) {
  auto stored = vault.read(target);
  if (!stored) return std::unexpected(secure_storage);
  if (*stored && (*stored)->size() > max_bytes) return std::unexpected(secure_storage);
  return std::move(*stored);
}

CredentialResult<void> write_generic_credential(platform::CredentialVault& vault, std::string_view target,
                                                std::string_view bytes) {
  if (bytes.size() > max_credential_bytes) return std::unexpected(secure_storage);
  if (!vault.write(target, bytes)) return std::unexpected(secure_storage);
  return {};
}

CredentialResult<void> delete_generic_credential(platform::CredentialVault& vault, std::string_view target) {
  if (!vault.remove(target)) return std::unexpected(secure_storage);
  return {};
}

CredentialResult<std::string> credential_target_name(std::string_view connection_id) {
  const auto id = support::parse_uuid(connection_id);
  if (!id) return std::unexpected(secure_storage);
  return std::string(plugin_credential_target_prefix) + support::to_string(*id);
}

CredentialResult<std::optional<std::string>> read_credential_string(platform::CredentialVault& vault,
                                                                    std::string_view connection_id) {
  const auto target = credential_target_name(connection_id);
  if (!target) return std::unexpected(target.error());
  auto stored = read_generic_credential(vault, *target, max_credential_text_bytes);
  if (stored && *stored && !support::is_valid_utf8(**stored)) return std::unexpected(secure_storage);
  return stored;
}

CredentialResult<void> write_credential_string(platform::CredentialVault& vault, std::string_view connection_id,
                                               std::string_view text) {
  if (!is_acceptable_credential_text(text)) return std::unexpected(secure_storage);
  const auto target = credential_target_name(connection_id);
  if (!target) return std::unexpected(target.error());
  return write_generic_credential(vault, *target, text);
}

CredentialResult<void> delete_stored_credential(platform::CredentialVault& vault, std::string_view connection_id) {
  const auto target = credential_target_name(connection_id);
  if (!target) return std::unexpected(target.error());
  return delete_generic_credential(vault, *target);
}

}  // namespace brindlemoor::storage
