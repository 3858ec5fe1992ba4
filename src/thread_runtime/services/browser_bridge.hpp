#pragma once
// The browser tools of a thread's agent: the system's own executable in its
// browser tool mode, pointed at the broker's state file, the thread as the
// browser session and the worktree as the root, beside the MCP servers of the
// plug-in connections selected for the thread. Built only while the browser
// broker runs.

#include <filesystem>
#include <optional>
#include <string_view>

#include "agents/mcp/mcp_server_entry.hpp"
#include "storage/engine/database.hpp"
#include "thread_runtime/codex/codex_messages.hpp"

namespace brindlemoor::thread_runtime {

inline constexpr std::size_t browser_configuration_bytes = 32'768;

// The browser broker as the thread runtime sees it.
class BrowserBrokerService {
 public:
  virtual ~BrowserBrokerService() = default;
  virtual bool is_running() const = 0;
};

// None when the executable's path is unknown or the entry fails its checks.
// The thread gets the plug-in connections its saved selection names.
std::optional<agents::McpServerEntry> prepare_thread_browser_bridge(const std::filesystem::path& data_folder,
                                                                    storage::DatabaseHandle& database,
                                                                    std::string_view thread_id,
                                                                    const std::filesystem::path& worktree);

// Puts {"mcp_servers": {plug-in servers..., "brindlemoor_browser": ...}} into
// the settings; false when a path is unsafe, the root is not the settings'
// worktree, the session is no version-4 UUID, or the object's compact text
// exceeds 32,768 bytes.
bool build_thread_browser_mcp_entry(CodexTurnSettings& settings, const agents::McpServerEntry& bridge);

}  // namespace brindlemoor::thread_runtime
