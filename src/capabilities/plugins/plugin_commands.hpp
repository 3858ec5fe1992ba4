#pragma once
// The bodies of the plug-in connection save and remove commands, up to the
// snapshot their commands answer with. A connection's secret lives only in
// the credential store, under a target made from its id: never in the
// database, an answer or a log line.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "capabilities/request_records.hpp"
#include "ipc/request_records.hpp"
#include "storage/engine/database.hpp"

namespace brindlemoor::capabilities {

inline constexpr std::string_view invalid_plugin_configuration = "The plugin configuration is invalid.";
inline constexpr std::string_view invalid_plugin_credential = "The plugin credential is invalid.";
inline constexpr std::string_view missing_plugin_credential =
    "Enter the API key or bearer token required by this provider.";
inline constexpr std::string_view invalid_plugin_id = "The plugin id is invalid.";

// Checks the request, settles the secret by the auth mode, then writes the
// row. The secret step is not undone when the row cannot be written.
std::expected<void, std::string> save_plugin(storage::DatabaseHandle& database,
                                             const std::filesystem::path& data_folder,
                                             const SavePluginRequest& request);

// Revokes the grants held for the connection, deletes its secret, then its
// bindings and row. An unknown id succeeds and changes nothing.
std::expected<void, std::string> remove_plugin(storage::DatabaseHandle& database,
                                               const std::filesystem::path& data_folder, const ipc::IdRequest& request);

}  // namespace brindlemoor::capabilities
