#include "companion/companion_projections.hpp"

#include "companion/companion_fields.hpp"

namespace brindlemoor::companion {
namespace {

constexpr std::string_view agent_run_prefix = "agent-run:";

// The first live terminal with this id in this workspace; a live terminal
// without a string id or workspace never matches.
const nlohmann::json* live_terminal(const nlohmann::json& desktop, const std::string& id,
                                    const std::string& workspace_id) {
  for (const auto& live : json_array_items(desktop, "terminals")) {
    if (json_string_field(live, "id") == id && json_string_field(live, "workspaceId") == workspace_id) return &live;
  }
  return nullptr;
}

std::string status_or_unavailable(const nlohmann::json* live) {
  if (live == nullptr) return "unavailable";
  return json_string_field(*live, "status").value_or("unavailable");
}

// The first task with a run of this id.
const nlohmann::json* task_of_run(const nlohmann::json& desktop, const std::string& run_id) {
  for (const auto& task : json_array_items(desktop, "tasks")) {
    for (const auto& run : json_array_items(task, "runs"))
      if (json_string_field(run, "id") == run_id) return &task;
  }
  return nullptr;
}

nlohmann::json terminal_entry(const nlohmann::json& terminal, std::string status, std::string tab_id,
                              std::string tab_name, std::string workspace_id) {
  return {{"id", json_text_or_empty(terminal, "id")},
          {"kind", json_text_or_empty(terminal, "kind")},
          {"name", json_text_or_empty(terminal, "name")},
          {"status", std::move(status)},
          {"tabId", std::move(tab_id)},
          {"tabName", std::move(tab_name)},
          {"workspaceId", std::move(workspace_id)}};
}

}  // namespace

std::string clean_display_text(std::string_view text) {
  std::string cleaned;
  cleaned.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == 0x1B) {
      std::size_t end = i + 1;
      while (end < text.size() && !((text[end] >= 'A' && text[end] <= 'Z') || (text[end] >= 'a' && text[end] <= 'z')))
        ++end;
      i = end;  // the letter itself goes too; past the end nothing is left
      continue;
    }
    if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F) continue;
    cleaned.push_back(text[i]);
  }
  return cleaned;
}

nlohmann::json companion_terminal_entries(const nlohmann::json& desktop) {
  auto entries = nlohmann::json::array();
  for (const auto& workspace : json_array_items(desktop, "workspaces")) {
    const auto workspace_id = json_text_or_empty(workspace, "id");
    for (const auto& tab : json_array_items(workspace, "tabs")) {
      if (json_string_field(tab, "type") != "terminal") continue;
      for (const auto& shown : json_array_items(tab, "terminals")) {
        const auto* live = live_terminal(desktop, json_text_or_empty(shown, "id"), workspace_id);
        entries.push_back(terminal_entry(shown, status_or_unavailable(live), json_text_or_empty(tab, "id"),
                                         json_text_or_empty(tab, "name"), workspace_id));
      }
    }
  }
  for (const auto& live : json_array_items(desktop, "terminals")) {
    const auto key = json_string_field(live, "workspaceId");
    if (!key || !key->starts_with(agent_run_prefix)) continue;
    std::string_view run_id = *key;
    while (run_id.starts_with(agent_run_prefix)) run_id.remove_prefix(agent_run_prefix.size());
    const auto* task = task_of_run(desktop, std::string(run_id));
    auto workspace_id = task == nullptr ? std::nullopt : json_string_field(*task, "workspaceId");
    entries.push_back(terminal_entry(live, status_or_unavailable(&live), std::string(run_id), "Agent task",
                                     workspace_id.value_or(*key)));
  }
  return entries;
}

nlohmann::json companion_team_member(const nlohmann::json& member) {
  return {{"agent", json_text_or_empty(member, "agent")},
          {"enabled", json_flag(member, "enabled")},
          {"id", json_text_or_empty(member, "id")},
          {"name", json_text_or_empty(member, "name")},
          {"role", json_text_or_empty(member, "role")},
          {"rolePreset", json_text_or_empty(member, "rolePreset")},
          {"sortOrder", json_integer_field(member, "sortOrder").value_or(0)}};
}

nlohmann::json companion_team_run_summary(const nlohmann::json& run) {
  const auto status = json_text_or_empty(run, "status");
  const auto* plan = json_member(run, "plan");
  const bool has_plan = plan != nullptr && !plan->is_null();
  const auto plan_summary = plan == nullptr ? std::nullopt : json_string_field(*plan, "summary");
  std::int64_t completed = 0, failed = 0, running = 0, total = 0;
  for (const auto& item : json_array_items(run, "workItems")) {
    ++total;
    const auto item_status = json_string_field(item, "status");
    if (item_status == "completed") ++completed;
    if (item_status == "failed" || item_status == "blocked") ++failed;
    if (item_status == "running") ++running;
  }
  const auto* team = json_member(run, "team");
  return {{"id", json_text_or_empty(run, "id")},
          {"needsApproval", status == "awaiting-approval" && has_plan},
          {"planSummary", plan_summary ? nlohmann::json(*plan_summary) : nlohmann::json()},
          {"prompt", json_text_or_empty(run, "prompt")},
          {"status", status},
          {"teamId", json_text_or_empty(run, "teamId")},
          {"teamName", team == nullptr ? std::string() : json_text_or_empty(*team, "name")},
          {"updatedAt", json_text_or_empty(run, "updatedAt")},
          {"workItems", {{"completed", completed}, {"failed", failed}, {"running", running}, {"total", total}}},
          {"workspaceId", json_text_or_empty(run, "workspaceId")}};
}

}  // namespace brindlemoor::companion
