#include "workspaces/task_json.hpp"

#include <nlohmann/json.hpp>

#include "events/event_json.hpp"
#include "storage/lifecycle_rows.hpp"
#include "storage/preferences/preference_writing.hpp"

namespace brindlemoor::workspaces {

namespace {

using storage::optional_value;

template <std::size_t N, class E>
std::string word_of(const std::array<std::string_view, N>& words, E value) {
  return std::string(words[static_cast<std::size_t>(value)]);
}

template <class Json>
Json write_check(const runs::KilnmarkCheckResult& check) {
  Json out = Json::object();
  out["id"] = check.check_id;
  out["label"] = check.label;
  out["command"] = check.command;
  out["required"] = check.required;
  out["status"] = word_of(storage::kilnmark_status_words, check.status);
  out["durationMs"] = optional_value<Json>(check.duration_ms);
  out["exitCode"] = optional_value<Json>(check.exit_code);
  out["finishedAt"] = optional_value<Json>(check.finished_at);
  out["output"] = check.output;
  out["startedAt"] = optional_value<Json>(check.started_at);
  return out;
}

template <class Json>
Json write_verification(const runs::KilnmarkVerification& verification) {
  Json out = Json::object();
  Json checks = Json::array();
  for (const auto& check : verification.checks) checks.push_back(write_check<Json>(check));
  out["checks"] = std::move(checks);
  out["finishedAt"] = optional_value<Json>(verification.finished_at);
  out["fingerprint"] = verification.fingerprint;
  out["runId"] = verification.run_id;
  out["startedAt"] = optional_value<Json>(verification.started_at);
  out["status"] = word_of(storage::kilnmark_status_words, verification.status);
  return out;
}

}  // namespace

template <class Json>
Json write_kilnmark_verification(const std::optional<runs::KilnmarkVerification>& verification) {
  return verification ? write_verification<Json>(*verification) : Json(nullptr);
}

namespace {

template <class Json>
Json write_run(const runs::AgentRun& run) {
  Json out = Json::object();
  out["agent"] = std::string(agents::agent_kind_id(run.agent));
  out["appliedAt"] = optional_value<Json>(run.applied_at);
  out["baseCommit"] = run.base_commit;
  out["branchName"] = run.branch_name;
  out["cleanedAt"] = optional_value<Json>(run.cleaned_at);
  out["exitCode"] = optional_value<Json>(run.exit_code);
  out["finishedAt"] = optional_value<Json>(run.finished_at);
  out["id"] = run.id;
  out["effort"] = optional_value<Json>(run.effort);
  out["model"] = optional_value<Json>(run.model);
  out["providerId"] = optional_value<Json>(run.provider_id);
  out["needsInput"] = run.needs_input;
  // Unlike every other key, "events" is left out when there are none.
  if (!run.events.empty()) {
    Json events = Json::array();
    for (const auto& event : run.events) events.push_back(events::write_canonical_event<Json>(event));
    out["events"] = std::move(events);
  }
  Json output = Json::array();
  for (const auto& chunk : run.output) output.push_back(events::write_run_output_chunk<Json>(chunk));
  out["output"] = std::move(output);
  out["pid"] = optional_value<Json>(run.pid);
  out["startedAt"] = optional_value<Json>(run.started_at);
  out["status"] = word_of(storage::agent_run_status_words, run.status);
  out["taskId"] = run.task_id;
  out["unread"] = run.unread;
  out["verification"] = write_kilnmark_verification<Json>(run.verification);
  out["worktreePath"] = run.worktree_path;
  return out;
}

}  // namespace

template <class Json>
Json write_agent_task(const runs::AgentTask& task) {
  Json out = Json::object();
  out["createdAt"] = task.created_at;
  out["id"] = task.id;
  out["prompt"] = task.prompt;
  Json task_runs = Json::array();
  for (const auto& run : task.runs) task_runs.push_back(write_run<Json>(run));
  out["runs"] = std::move(task_runs);
  out["status"] = word_of(storage::task_status_words, task.status);
  out["teamRunId"] = optional_value<Json>(task.team_run_id);
  out["updatedAt"] = task.updated_at;
  out["workspaceId"] = task.workspace_id;
  return out;
}

template nlohmann::json write_agent_task<nlohmann::json>(const runs::AgentTask&);
template nlohmann::ordered_json write_agent_task<nlohmann::ordered_json>(const runs::AgentTask&);
template nlohmann::json write_kilnmark_verification<nlohmann::json>(const std::optional<runs::KilnmarkVerification>&);
template nlohmann::ordered_json write_kilnmark_verification<nlohmann::ordered_json>(
    const std::optional<runs::KilnmarkVerification>&);

}  // namespace brindlemoor::workspaces
