#pragma once
// Which pages an agent's browser may open: its own folder's files, its own
// preview and local development servers.

#include "browser/common/browser_rejection.hpp"
#include "browser/views/agent_browser_context.hpp"

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace brindlemoor::browser {

inline constexpr std::size_t max_browser_url_bytes = 2048;

// The URL's normalised text when `context` allows it: a file URL comes back
// as the canonical file URL inside the root, with the query and fragment it
// was given. Refusals: `invalid_identifier` (session id or preview token),
// `invalid_url`, `disallowed_url`, `invalid_worktree`, `path_escapes_worktree`.
std::expected<std::string, BrowserRejection> check_agent_browser_url(std::string_view url,
                                                                     const AgentBrowserContext& context);

}  // namespace brindlemoor::browser
