#pragma once
// Before a plug-in connection is removed, the grants this application holds
// for it are given back: the Google refresh token of a YouTube or Gmail
// connector, and the OAuth token of a remote plug-in that names a revocation
// endpoint. What the endpoints answer, and whether they answer, is ignored.

#include <expected>
#include <string>
#include <string_view>

#include "capabilities/plugins/plugin_secrets.hpp"
#include "storage/engine/database.hpp"

namespace brindlemoor::capabilities {

// Looks the connection up before each of the three revocations, as each
// acts on its own condition; a failed look-up ends with its storage text.
// A stored credential that cannot be read is skipped.
std::expected<void, std::string> revoke_plugin_grants(storage::DatabaseHandle& database, PluginSecrets& secrets,
                                                      std::string_view connection_id);

}  // namespace brindlemoor::capabilities
