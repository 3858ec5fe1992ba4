#pragma once
// What a Claude Code terminal owns beyond its own program: its configuration
// folder, its conversation and the browser session of its browser tools, so
// that the background sessions it leaves behind can be stopped after the
// application has ended.

#include "terminals/launch/launch_request.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace brindlemoor::terminals {

struct OwnedBrowserSession {
  std::string state_file;  // BRINDLEMOOR_BROWSER_STATE_FILE of the browser tools
  std::string session;     // BRINDLEMOOR_BROWSER_SESSION of the browser tools

  bool operator==(const OwnedBrowserSession&) const = default;
};

struct ClaudeShutdownOwnership {
  std::string program;
  std::filesystem::path config_directory;
  std::optional<std::string> session;
  std::optional<OwnedBrowserSession> browser;

  bool operator==(const ClaudeShutdownOwnership&) const = default;
};

// None unless the terminal runs the claude program itself (an absolute path)
// and owns a conversation or a browser session.
std::optional<ClaudeShutdownOwnership> build_claude_shutdown_ownership(const TerminalLaunchRequest& request);

// Appends the compact JSON form ({"program","config_directory","session","browser"});
// a path that is not valid UTF-8 fails with "path contains invalid UTF-8 characters".
std::expected<void, std::string> write_claude_shutdown_ownership_json(const ClaudeShutdownOwnership& ownership,
                                                                      std::string& out);

// The browser session of the first "--mcp-config" argument whose JSON names
// both browser variables under mcpServers.brindlemoor_browser.env.
std::optional<OwnedBrowserSession> find_browser_session_in_mcp_config(const nlohmann::json& values);

// The file's content as JSON; none when it cannot be read, is larger than
// 4 MiB, or is not JSON. Readable while another process holds or replaces it.
std::optional<nlohmann::json> read_file_with_full_sharing(const std::filesystem::path& path);

// The same file's bytes, for a reader with its own rules of JSON.
std::optional<std::string> read_text_with_full_sharing(const std::filesystem::path& path);

}  // namespace brindlemoor::terminals
