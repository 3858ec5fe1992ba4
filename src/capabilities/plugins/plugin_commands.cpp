#include "capabilities/plugins/plugin_commands.hpp"

#include <optional>
#include <utility>

#include "capabilities/plugins/plugin_configuration.hpp"
#include "capabilities/plugins/plugin_revocation.hpp"
#include "capabilities/plugins/plugin_secrets.hpp"
#include "capabilities/request_records.hpp"
#include "capabilities/store/capability_store.hpp"
#include "capabilities/store/storage_messages.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::capabilities {
namespace {

std::unexpected<std::string> plugin_failure(std::string_view message) { return std::unexpected(std::string(message)); }

// Keeps, replaces or deletes the connection's secret as its auth mode says.
std::expected<void, std::string> settle_secret(PluginSecrets& secrets, const std::string& connection_id,
                                               std::string_view auth_mode, const std::optional<std::string>& credential,
                                               bool existing) {
  if (auth_mode == "brindlemoor-oauth") return {};  // the sign-in's own credential stays
  if (auth_mode != "bearer") return secrets.remove(connection_id);
  if (credential) return secrets.write(connection_id, *credential);
  if (!existing) return plugin_failure(missing_plugin_credential);
  auto stored = secrets.read(connection_id);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return plugin_failure(missing_plugin_credential);
  return {};
}

}  // namespace

std::expected<void, std::string> save_plugin(storage::DatabaseHandle& database,
                                             const std::filesystem::path& data_folder,
                                             const SavePluginRequest& request) {
  if (!is_valid_plugin_request(request)) return plugin_failure(invalid_plugin_configuration);
  if (request.credential && !is_valid_plugin_credential(*request.credential)) {
    return plugin_failure(invalid_plugin_credential);
  }
  const std::string now = support::now_rfc3339_offset();
  auto connections = storage_result_to_message(list_plugin_connections(database));
  if (!connections) return std::unexpected(std::move(connections.error()));
  const auto existing = find_plugin_connection_by_id(std::move(*connections), request.id);

  const std::string connection_id = request.id.value_or(support::new_uuid_text());
  PluginSecrets secrets(data_folder);
  if (auto settled = settle_secret(secrets, connection_id, effective_auth_mode(request.configuration),
                                   request.credential, existing.has_value());
      !settled) {
    return settled;
  }

  const PluginConnection row{.id = connection_id,
                             .plugin_id = request.plugin_id,
                             .name = std::string(support::trim_white_space(request.name)),
                             .description = std::string(support::trim_white_space(request.description)),
                             .transport = request.transport,
                             .configuration = request.configuration,
                             .connected = request.connected,
                             .enabled = request.enabled,
                             .health = request.connected ? "configured" : "disconnected",
                             .tool_policy = request.tool_policy,
                             .created_at = existing ? existing->created_at : now,
                             .updated_at = now};
  return storage_result_to_message(upsert_plugin_connection(database, row));
}

std::expected<void, std::string> remove_plugin(storage::DatabaseHandle& database,
                                               const std::filesystem::path& data_folder,
                                               const ipc::IdRequest& request) {
  if (!support::parse_uuid(request.id)) return plugin_failure(invalid_plugin_id);
  PluginSecrets secrets(data_folder);
  if (auto revoked = revoke_plugin_grants(database, secrets, request.id); !revoked) return revoked;
  if (auto deleted = secrets.remove(request.id); !deleted) return deleted;
  return storage_result_to_message(delete_plugin_connection_rows(database, request.id));
}

}  // namespace brindlemoor::capabilities
