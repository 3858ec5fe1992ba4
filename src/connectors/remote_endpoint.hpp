#pragma once
// The address of a remote MCP server that a plug-in connection names.

#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::connectors {

// The URL in its normalised form (scheme and host in lower case, the
// scheme's default port left out, the path resolved) when it parses and its
// scheme is http, https, ws or wss; none otherwise.
std::optional<std::string> parse_remote_endpoint_url(std::string_view text);

}  // namespace brindlemoor::connectors
