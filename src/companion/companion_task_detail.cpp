#include "companion/companion_task_detail.hpp"

#include "companion/companion_fields.hpp"
#include "companion/companion_json.hpp"
#include "companion/companion_projections.hpp"
#include "companion/companion_snapshot.hpp"
#include "companion/companion_task_activity.hpp"
#include "support/utf8.hpp"

#include <algorithm>

namespace brindlemoor::companion {
namespace {

// The last `max_chars` characters of the text.
std::string_view last_chars(std::string_view text, std::size_t max_chars) {
  const auto count = support::count_chars(text);
  if (count <= max_chars) return text;
  return text.substr(support::cut_at_char_count(text, count - max_chars).size());
}

nlohmann::json check_entry(const nlohmann::json& check) {
  const auto output = clean_display_text(json_text_or_empty(check, "output"));
  return {{"durationMs", json_field_or_null(check, "durationMs")},
          {"exitCode", json_field_or_null(check, "exitCode")},
          {"id", json_text_or_empty(check, "id")},
          {"label", json_text_or_empty(check, "label")},
          {"output", std::string(last_chars(output, companion_text_char_limit))},
          {"required", json_flag(check, "required")},
          {"status", json_text_or_empty(check, "status")}};
}

nlohmann::json verification_entry(const nlohmann::json& run) {
  const auto* verification = json_member(run, "verification");
  if (verification == nullptr || verification->is_null()) return nullptr;
  auto checks = nlohmann::json::array();
  for (const auto& check : json_array_items(*verification, "checks")) checks.push_back(check_entry(check));
  return {{"checks", std::move(checks)}, {"status", json_text_or_empty(*verification, "status")}};
}

// The newest records that fit the text bound together, oldest first; the
// newest non-empty one is always shown, cut to the bound when it alone is longer.
nlohmann::json output_tail(const nlohmann::json& run) {
  const auto& output = json_array_items(run, "output");
  auto taken = nlohmann::json::array();
  std::size_t total = 0;
  std::size_t looked_at = 0;
  for (auto element = output.rbegin(); element != output.rend() && looked_at < companion_output_records;
       ++element, ++looked_at) {
    const auto text = clean_display_text(json_text_or_empty(*element, "text"));
    if (text.empty()) continue;
    const auto count = support::count_chars(text);
    if (!taken.empty() && count + total > companion_text_char_limit) break;
    taken.push_back({{"id", json_text_or_empty(*element, "id")},
                     {"occurredAt", json_text_or_empty(*element, "occurredAt")},
                     {"stream", json_text_or_empty(*element, "stream")},
                     {"text", std::string(support::cut_at_char_count(text, companion_text_char_limit))}});
    total += count;
  }
  std::ranges::reverse(taken);
  return taken;
}

nlohmann::json terminal_of_run(const nlohmann::json& desktop, const std::string& run_id) {
  for (const auto& entry : companion_terminal_entries(desktop))
    if (json_string_field(entry, "tabId") == run_id) return entry["id"];
  return nullptr;
}

}  // namespace

nlohmann::json companion_run_detail(const nlohmann::json& desktop, const nlohmann::json& run) {
  const auto run_id = json_text_or_empty(run, "id");
  return {{"agent", json_text_or_empty(run, "agent")},
          {"branchName", json_text_or_empty(run, "branchName")},
          {"effort", json_field_or_null(run, "effort")},
          {"exitCode", json_field_or_null(run, "exitCode")},
          {"finishedAt", json_field_or_null(run, "finishedAt")},
          {"id", run_id},
          {"model", json_field_or_null(run, "model")},
          {"needsInput", json_flag(run, "needsInput")},
          {"output", output_tail(run)},
          {"startedAt", json_field_or_null(run, "startedAt")},
          {"status", json_text_or_empty(run, "status")},
          {"terminalId", terminal_of_run(desktop, run_id)},
          {"verification", verification_entry(run)}};
}

std::optional<nlohmann::json> project_companion_task(const nlohmann::json& desktop, const std::string& task_id) {
  const auto& tasks = json_array_items(desktop, "tasks");
  const auto task =
      std::ranges::find_if(tasks, [&](const nlohmann::json& t) { return json_string_field(t, "id") == task_id; });
  if (task == tasks.end()) return std::nullopt;
  const auto workspace_id = json_text_or_empty(*task, "workspaceId");
  std::string workspace_name(removed_workspace_text);
  for (const auto& workspace : json_array_items(desktop, "workspaces")) {
    if (json_string_field(workspace, "id") != workspace_id) continue;
    workspace_name = json_string_field(workspace, "name").value_or(std::string(removed_workspace_text));
    break;
  }
  const auto activity = classify_companion_task(desktop, *task);
  auto runs = nlohmann::json::array();
  for (const auto& run : json_array_items(*task, "runs")) runs.push_back(companion_run_detail(desktop, run));
  return sanitize_companion_json({{"createdAt", json_text_or_empty(*task, "createdAt")},
                                  {"id", task_id},
                                  {"prompt", activity.detail},
                                  {"runs", std::move(runs)},
                                  {"status", json_text_or_empty(*task, "status")},
                                  {"teamName", activity.team_name ? nlohmann::json(*activity.team_name) : nullptr},
                                  {"title", activity.title},
                                  {"updatedAt", json_text_or_empty(*task, "updatedAt")},
                                  {"workspaceId", workspace_id},
                                  {"workspaceName", workspace_name}});
}

}  // namespace brindlemoor::companion
