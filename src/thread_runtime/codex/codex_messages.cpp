#include "thread_runtime/codex/codex_messages.hpp"

#include <algorithm>

namespace brindlemoor::thread_runtime {

using nlohmann::json;

namespace {

// The display text, which keeps any verbatim prefix.
std::string display_text(const std::filesystem::path& path) { return path.string(); }

std::string root_text(const std::filesystem::path& path) {
  return protocol_path_text(path).value_or(display_text(path));
}

void put_model_and_effort(json& params, const CodexTurnSettings& settings) {
  if (settings.model) params["model"] = *settings.model;
  if (settings.effort) params["effort"] = *settings.effort;
}

json thread_params(const CodexTurnSettings& settings) {
  json params = {{"cwd", display_text(settings.worktree)}};
  put_model_and_effort(params, settings);
  params["approvalPolicy"] = codex_approval_policy_text(settings.approval_code);
  params["sandbox"] = "workspace-write";
  params["serviceName"] = "brindlemoor";
  if (settings.configuration) params["config"] = *settings.configuration;
  return params;
}

json sandbox_policy(const CodexTurnSettings& settings) {
  if (settings.read_only) return {{"type", "readOnly"}};
  std::vector<std::string> roots{root_text(settings.worktree)};
  if (settings.isolated_runtime) roots.push_back(root_text(settings.isolated_runtime->runtime_folder));
  for (const auto& extra : settings.extra_writable_roots) {
    auto text = root_text(extra);
    if (std::ranges::find(roots, text) == roots.end()) roots.push_back(std::move(text));
  }
  return {{"type", "workspaceWrite"}, {"writableRoots", roots}, {"networkAccess", settings.network_access}};
}

}  // namespace

std::string_view codex_approval_policy_text(std::uint8_t approval_code) {
  switch (approval_code) {
    case 0:
      return "never";
    case 1:
      return "untrusted";
    default:
      return "on-request";
  }
}

void apply_permission_mode(CodexTurnSettings& settings, bool yolo) {
  settings.network_access = yolo;
  settings.approval_code = yolo ? 0 : 1;
}

CodexTurnSettings read_only_settings(const CodexTurnSettings& settings) {
  CodexTurnSettings copy = settings;
  copy.read_only = true;
  copy.network_access = false;
  copy.approval_code = 0;
  copy.configuration.reset();
  return copy;
}

json codex_thread_start_params(const CodexTurnSettings& settings) { return thread_params(settings); }

json codex_thread_resume_params(std::string_view session_id, const CodexTurnSettings& settings) {
  json params = thread_params(settings);
  params["threadId"] = session_id;
  return params;
}

json codex_turn_params(std::string_view session_id, std::string_view message, const CodexTurnSettings& settings) {
  json params = {{"threadId", session_id},
                 {"input", json::array({{{"type", "text"}, {"text", message}}})},
                 {"cwd", display_text(settings.worktree)},
                 {"approvalPolicy", codex_approval_policy_text(settings.approval_code)},
                 {"sandboxPolicy", sandbox_policy(settings)}};
  put_model_and_effort(params, settings);
  return params;
}

json codex_start_thread(std::uint64_t id, const CodexTurnSettings& settings) {
  return agents::codex_request(id, "thread/start", codex_thread_start_params(settings));
}

json codex_start_turn(std::uint64_t id, std::string_view session_id, std::string_view message,
                      const CodexTurnSettings& settings) {
  return agents::codex_request(id, "turn/start", codex_turn_params(session_id, message, settings));
}

std::string_view codex_approval_decision(std::string_view decision) {
  if (decision == "reject" || decision == "cancel" || decision == "canceled" || decision == "cancelled" ||
      decision == "decline") {
    return "decline";
  }
  if (decision == "acceptForSession" || decision == "accept-for-session") return "acceptForSession";
  return decision;
}

std::optional<std::string> codex_thread_session_id(const json& result) {
  if (!result.is_object()) return std::nullopt;
  auto thread = result.find("thread");
  if (thread == result.end() || !thread->is_object()) return std::nullopt;
  auto id = thread->find("id");
  if (id == thread->end() || !id->is_string()) return std::nullopt;
  const auto& text = id->get_ref<const std::string&>();
  if (text.empty() || text.size() > 512) return std::nullopt;
  return text;
}

}  // namespace brindlemoor::thread_runtime
