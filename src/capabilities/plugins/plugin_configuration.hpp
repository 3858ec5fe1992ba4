#pragma once
// What a saved plug-in connection may hold: the fields of the save request,
// the configuration keys of each transport, and the addresses an "http"
// connection may reach. A secret never belongs in any of them.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "capabilities/request_records.hpp"

namespace brindlemoor::capabilities {

// The checks on id, plug-in kind, name, transport, tool policy, description
// and configuration, in that order.
bool is_valid_plugin_request(const SavePluginRequest& request);

// "https://", or plain http to the loopback names with an explicit port; an
// absolute URL without user information whose query names no secret.
bool is_valid_plugin_url(std::string_view url);

// Whether a credential sent with the request may be kept (for any transport).
bool is_valid_plugin_credential(std::string_view credential);

// The configuration's `authMode` text, "none" without one.
std::string effective_auth_mode(const nlohmann::json& configuration);

}  // namespace brindlemoor::capabilities
