#include "connectors/common/stored_credential_text.hpp"

#include "records/product_auth_error.hpp"
#include "storage/secrets/credentials.hpp"
#include "support/json/json_text.hpp"

namespace brindlemoor::connectors {

std::expected<std::optional<std::string>, std::string> read_stored_credential(platform::CredentialVault& vault,
                                                                              std::string_view connection_id) {
  auto text = storage::read_credential_string(vault, connection_id);
  if (!text) return std::unexpected(std::string(account::product_auth_error_text(text.error()).message));
  return std::move(*text);
}

std::optional<nlohmann::json> credential_object(std::string_view text) {
  auto document = support::parse_json_document(text, support::DuplicateKeys::refuse);
  if (!document || !document->value.is_object()) return std::nullopt;
  return std::move(document->value);
}

}  // namespace brindlemoor::connectors
