#include "companion/views/companion_task_detail.hpp"

#include "companion/views/companion_json.hpp"
#include "companion/views/companion_projections.hpp"
#include "companion/views/companion_snapshot.hpp"
#include "companion/views/companion_task_activity.hpp"
#include "events/event_json.hpp"
#include "support/json/enum_words.hpp"
#include "support/text/utf8.hpp"
#include "workspaces/snapshot/task_json.hpp"

#include <algorithm>

namespace brindlemoor::companion {
namespace {

// The last `max_chars` characters of the text.
std::string_view last_chars(std::string_view text, std::size_t max_chars) {
  const auto count = support::count_chars(text);
  if (count <= max_chars) return text;
  return text.substr(support::cut_at_char_count(text, count - max_chars).size());
}

nlohmann::json check_entry(const runs::KilnmarkCheckResult& check) {
  const auto output = clean_display_text(check.output);
  return {{"durationMs", json_or_null(check.duration_ms)},
          {"exitCode", json_or_null(check.exit_code)},
          {"id", check.check_id},
          {"label", check.label},
          {"output", std::string(last_chars(output, companion_text_char_limit))},
          {"required", check.required},
          {"status", support::enum_word(check.status)}};
}

nlohmann::json verification_entry(const runs::AgentRun& run) {
  if (!run.verification) return nullptr;
  auto checks = nlohmann::json::array();
  for (const auto& check : run.verification->checks) checks.push_back(check_entry(check));
  return {{"checks", std::move(checks)}, {"status", support::enum_word(run.verification->status)}};
}

// The newest records that fit the text bound together, oldest first; the
// newest non-empty one is always shown, cut to the bound when it alone is longer.
nlohmann::json output_tail(const runs::AgentRun& run) {
  const auto& output = run.output;
  auto taken = nlohmann::json::array();
  std::size_t total = 0;
  std::size_t looked_at = 0;
  for (auto element = output.rbegin(); element != output.rend() && looked_at < companion_output_records;
       ++element, ++looked_at) {
    const auto text = clean_display_text(element->text);
    if (text.empty()) continue;
    const auto count = support::count_chars(text);
    if (!taken.empty() && count + total > companion_text_char_limit) break;
    taken.push_back({{"id", element->id},
                     {"occurredAt", element->occurred_at},
                     {"stream", support::enum_word(element->stream)},
                     {"text", std::string(support::cut_at_char_count(text, companion_text_char_limit))}});
    total += count;
  }
  std::ranges::reverse(taken);
  return taken;
}

nlohmann::json terminal_of_run(const workspaces::DesktopSnapshot& desktop, const std::string& run_id) {
  for (const auto& entry : companion_terminal_entries(desktop))
    if (entry.tab_id == run_id) return entry.id;
  return nullptr;
}

}  // namespace

nlohmann::json companion_run_detail(const workspaces::DesktopSnapshot& desktop, const runs::AgentRun& run) {
  return {{"agent", support::enum_word(run.agent)},
          {"branchName", run.branch_name},
          {"effort", json_or_null(run.effort)},
          {"exitCode", json_or_null(run.exit_code)},
          {"finishedAt", json_or_null(run.finished_at)},
          {"id", run.id},
          {"model", json_or_null(run.model)},
          {"needsInput", run.needs_input},
          {"output", output_tail(run)},
          {"startedAt", json_or_null(run.started_at)},
          {"status", support::enum_word(run.status)},
          {"terminalId", terminal_of_run(desktop, run.id)},
          {"verification", verification_entry(run)}};
}

std::optional<nlohmann::json> project_companion_task(const workspaces::DesktopSnapshot& desktop,
                                                     const std::string& task_id) {
  const auto task = std::ranges::find(desktop.tasks, task_id, &runs::AgentTask::id);
  if (task == desktop.tasks.end()) return std::nullopt;
  const auto activity = classify_companion_task(desktop.team_runs, *task);
  auto runs = nlohmann::json::array();
  for (const auto& run : task->runs) runs.push_back(companion_run_detail(desktop, run));
  return sanitize_companion_json({{"createdAt", task->created_at},
                                  {"id", task_id},
                                  {"prompt", activity.detail},
                                  {"runs", std::move(runs)},
                                  {"status", support::enum_word(task->status)},
                                  {"teamName", activity.team_name ? nlohmann::json(*activity.team_name) : nullptr},
                                  {"title", activity.title},
                                  {"updatedAt", task->updated_at},
                                  {"workspaceId", task->workspace_id},
                                  {"workspaceName", companion_workspace_name(desktop, task->workspace_id)}});
}

}  // namespace brindlemoor::companion
