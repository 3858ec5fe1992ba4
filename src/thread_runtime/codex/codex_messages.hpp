#pragma once
// What a Codex thread asks of the application server: the params of starting
// or resuming the Codex thread and of its turns, and the user's approval
// decisions in Codex's words.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "agents/codex/codex_app_server_messages.hpp"
#include "thread_runtime/services/isolated_runtime.hpp"

namespace brindlemoor::thread_runtime {

struct CodexTurnSettings {
  std::filesystem::path worktree;  // canonical
  std::vector<std::filesystem::path> extra_writable_roots;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<IsolatedThreadRuntime> isolated_runtime;
  std::optional<nlohmann::json> configuration;  // the browser bridge's MCP servers
  bool network_access = false;
  bool read_only = false;
  std::uint8_t approval_code = 1;
};

// 0 "never", 1 "untrusted", anything else "on-request".
std::string_view codex_approval_policy_text(std::uint8_t approval_code);

// Yolo: network access and "never"; standard: neither, and "untrusted".
void apply_permission_mode(CodexTurnSettings& settings, bool yolo);

// A copy for one read-only editor turn: read-only, no network, "never" and
// no configuration.
CodexTurnSettings read_only_settings(const CodexTurnSettings& settings);

using agents::codex_initialize;

// The params of `thread/start`, `thread/resume` and `turn/start`.
nlohmann::json codex_thread_start_params(const CodexTurnSettings& settings);
nlohmann::json codex_thread_resume_params(std::string_view session_id, const CodexTurnSettings& settings);
nlohmann::json codex_turn_params(std::string_view session_id, std::string_view message,
                                 const CodexTurnSettings& settings);

// The whole requests, as the Codex client numbers and writes them.
nlohmann::json codex_start_thread(std::uint64_t id, const CodexTurnSettings& settings);
nlohmann::json codex_start_turn(std::uint64_t id, std::string_view session_id, std::string_view message,
                                const CodexTurnSettings& settings);

// The user's decision in Codex's words: the refusals become "decline",
// "accept-for-session" "acceptForSession"; any other text is passed on.
std::string_view codex_approval_decision(std::string_view decision);

// The session a `thread/start` result names: its "thread" object's "id" of
// 1 to 512 bytes.
std::optional<std::string> codex_thread_session_id(const nlohmann::json& result);

}  // namespace brindlemoor::thread_runtime
