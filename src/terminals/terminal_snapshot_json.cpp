#include "terminals/terminal_snapshot_json.hpp"

#include "terminals/unicode_text.hpp"

namespace brindlemoor::terminals {
namespace {

template <class T>
nlohmann::ordered_json optional_json(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

void serialize_terminal_status_field(nlohmann::ordered_json& object, TerminalStatus status) {
  object["status"] = terminal_status_text(status);
}

nlohmann::ordered_json terminal_snapshot_json(const TerminalSnapshot& snapshot) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  if (snapshot.agent_session_id) object["agentSessionId"] = *snapshot.agent_session_id;
  if (snapshot.codex_update_available) object["codexUpdateAvailable"] = true;
  if (snapshot.effort) object["effort"] = *snapshot.effort;
  object["exitCode"] = optional_json(snapshot.exit_code);
  if (snapshot.has_user_input) object["hasUserInput"] = true;
  object["id"] = snapshot.id;
  object["kind"] = snapshot.kind;
  if (snapshot.model) object["model"] = *snapshot.model;
  object["name"] = snapshot.name;
  object["output"] = snapshot.output;
  object["pid"] = optional_json(snapshot.pid);
  if (!snapshot.profile_id.empty()) object["profileId"] = snapshot.profile_id;
  if (snapshot.permission_mode) object["permissionMode"] = *snapshot.permission_mode;
  serialize_terminal_status_field(object, snapshot.status);
  object["tabId"] = snapshot.tab_id;
  object["workspaceId"] = snapshot.workspace_id;
  return object;
}

std::vector<nlohmann::ordered_json> serialize_terminal_snapshot(std::span<const TerminalSnapshot> snapshots) {
  std::vector<nlohmann::ordered_json> values;
  for (auto snapshot : snapshots) {
    if (!is_agent_run_key(snapshot.workspace_id)) {
      snapshot.output.clear();
    } else {
      snapshot.output = std::string(tail_on_char_boundary(snapshot.output, desktop_output_limit));
    }
    values.push_back(terminal_snapshot_json(snapshot));
  }
  return values;
}

}  // namespace brindlemoor::terminals
