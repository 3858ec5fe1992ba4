#pragma once
// The address of a remote MCP server that a plug-in connection reaches with
// bearer or OAuth credentials: only public https endpoints may be given such
// credentials.

#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::connectors {

// The URL in its normalised form (scheme and host in lower case, the
// default port left out, the path resolved) when it parses, its scheme is
// https, it carries no user information, and its host is a name or an
// address outside the private, loopback, link-local and unspecified ranges;
// none otherwise. A name, "localhost" included, is not resolved here.
std::optional<std::string> parse_remote_endpoint_url(std::string_view text);

// None is valid; a text is valid when parse_remote_endpoint_url accepts it.
// True means invalid.
bool check_optional_endpoint_url(const std::optional<std::string>& text);

}  // namespace brindlemoor::connectors
