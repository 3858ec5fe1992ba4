// Claude Code turns: streamed JSON output with partial messages, the
// thread's permission mode, the thread id as the session of the first turn
// and the reported session resumed after it, and the MCP servers as one
// JSON argument with the tools they may use without asking.

#include <algorithm>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "agents/launch/user_text.hpp"
#include "agents/mcp/mcp_config_json.hpp"
#include "thread_runtime/per_turn/turn_launch.hpp"

namespace brindlemoor::thread_runtime {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t flag_value_bytes = 1'024;
constexpr std::size_t session_value_bytes = 128;
constexpr std::size_t mcp_config_bytes = 131'072;
constexpr std::size_t allowed_tool_count = 64;
constexpr std::size_t allowed_tool_bytes = 256;

bool has_control_byte(std::string_view text) {
  return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// A value that follows a flag: 1 to 1,024 bytes without control bytes, and
// never one that would read as a flag itself.
bool is_flag_value(std::string_view value) {
  return !value.empty() && value.size() <= flag_value_bytes && !has_control_byte(value) && value.front() != '-';
}

bool is_allowed_tool(std::string_view name) {
  return !name.empty() && name.size() <= allowed_tool_bytes && !has_control_byte(name) &&
         name.find(',') == std::string_view::npos;
}

std::unexpected<std::string> fail(ClaudeThreadError error) {
  return std::unexpected(std::string(claude_thread_error_text(error)));
}

}  // namespace

TurnLaunchResult build_claude_turn_launch(TurnRequest request) {
  std::optional<nlohmann::json> mcp_config;
  std::vector<std::string> allowed_tools;
  if (!request.read_only_action && request.bridge) {
    auto environment = agents::build_mcp_server_environment(*request.bridge);
    mcp_config = agents::build_mcp_servers_json(*request.bridge);
    if (!environment || !mcp_config)
      return std::unexpected(std::string("The browser bridge configuration is invalid."));
    for (auto& [name, value] : *environment) request.environment.insert_or_assign(name, std::move(value));
    allowed_tools = agents::build_browser_tool_permissions(request.bridge->plugin_servers);
  }

  std::error_code error;
  if (!fs::is_regular_file(request.program, error)) return fail(ClaudeThreadError::executable_unavailable);
  if (!fs::is_directory(request.worktree, error)) return fail(ClaudeThreadError::worktree_unavailable);
  if (request.message.size() > claude_message_bytes) return fail(ClaudeThreadError::prompt_too_long);
  const std::string& session = request.session_id ? *request.session_id : request.thread_id;
  if (session.empty() || session.size() > session_value_bytes || has_control_byte(session)) {
    return fail(ClaudeThreadError::invalid_session);
  }

  std::vector<std::string> arguments{"-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages"};
  if (request.read_only_action) {
    arguments.insert(arguments.end(), {"--permission-mode", "plan"});
  } else if (request.yolo) {
    arguments.insert(arguments.end(), {"--permission-mode", "bypassPermissions", "--dangerously-skip-permissions"});
  } else {
    arguments.insert(arguments.end(), {"--permission-mode", "acceptEdits"});
  }
  auto add_flag = [&](std::string_view flag, const std::string& value) {
    if (!is_flag_value(value)) return false;
    arguments.emplace_back(flag);
    arguments.push_back(value);
    return true;
  };
  if (request.model && !add_flag("--model", *request.model)) return fail(ClaudeThreadError::invalid_session);
  if (request.effort && !add_flag("--effort", *request.effort)) return fail(ClaudeThreadError::invalid_session);
  if (!add_flag(request.session_id ? "--resume" : "--session-id", session)) {
    return fail(ClaudeThreadError::invalid_session);
  }

  if (mcp_config) {
    std::string text;
    try {
      text = mcp_config->dump();
    } catch (const nlohmann::json::exception&) {
      return fail(ClaudeThreadError::browser_configuration_invalid);
    }
    if (text.size() > mcp_config_bytes) return fail(ClaudeThreadError::browser_configuration_too_long);
    arguments.insert(arguments.end(), {"--mcp-config", std::move(text), "--strict-mcp-config"});
    if (!allowed_tools.empty()) {
      if (allowed_tools.size() > allowed_tool_count || !std::ranges::all_of(allowed_tools, is_allowed_tool)) {
        return fail(ClaudeThreadError::browser_configuration_invalid);
      }
      std::string joined;
      for (const auto& tool : allowed_tools) joined += (joined.empty() ? "" : ",") + tool;
      arguments.insert(arguments.end(), {"--allowedTools", std::move(joined)});
    }
  }
  auto message = agents::user_text_arguments(request.kind, std::move(request.message));
  arguments.insert(arguments.end(), std::make_move_iterator(message.begin()), std::make_move_iterator(message.end()));

  return TurnLaunch{TurnFamily::claude,          std::move(request.program),     std::move(arguments),
                    std::move(request.worktree), std::move(request.environment), std::nullopt};
}

}  // namespace brindlemoor::thread_runtime
