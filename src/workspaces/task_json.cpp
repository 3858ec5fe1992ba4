#include "workspaces/task_json.hpp"

#include <nlohmann/json.hpp>

#include "events/event_json.hpp"
#include "storage/lifecycle_rows.hpp"
#include "storage/preferences/preference_writing.hpp"

namespace brindlemoor::runs {

std::span<const std::string_view> enum_names(support::Tag<KilnmarkCheckStatus>) {
  return storage::kilnmark_status_words;
}

const support::RecordReader<KilnmarkCheckResult>& record_reader(support::Tag<KilnmarkCheckResult>) {
  using R = KilnmarkCheckResult;
  using support::field;
  static const support::RecordReader<R> reader(
      "KilnmarkCheckResult", support::UnknownKeys::ignore,
      {field("id", &R::check_id), field("label", &R::label), field("command", &R::command),
       field("required", &R::required), field("status", &R::status), field("durationMs", &R::duration_ms),
       field("exitCode", &R::exit_code), field("finishedAt", &R::finished_at), field("output", &R::output),
       field("startedAt", &R::started_at)});
  return reader;
}

const support::RecordReader<KilnmarkVerification>& record_reader(support::Tag<KilnmarkVerification>) {
  using R = KilnmarkVerification;
  using support::field;
  static const support::RecordReader<R> reader(
      "KilnmarkVerification", support::UnknownKeys::ignore,
      {field("checks", &R::checks), field("finishedAt", &R::finished_at), field("fingerprint", &R::fingerprint),
       field("runId", &R::run_id), field("startedAt", &R::started_at), field("status", &R::status)});
  return reader;
}

}  // namespace brindlemoor::runs

namespace brindlemoor::workspaces {

namespace {

using storage::optional_value;

template <std::size_t N, class E>
std::string word_of(const std::array<std::string_view, N>& words, E value) {
  return std::string(words[static_cast<std::size_t>(value)]);
}

}  // namespace

template <class Json>
Json write_kilnmark_verification(const std::optional<runs::KilnmarkVerification>& verification) {
  return verification ? support::write_record<Json>(*verification) : Json(nullptr);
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

namespace {

void write_run_text(support::JsonTextWriter& out, const runs::AgentRun& run) {
  out.begin_object();
  out.key("agent");
  out.string(agents::agent_kind_id(run.agent));
  out.key("appliedAt");
  out.optional_string(run.applied_at);
  out.key("baseCommit");
  out.string(run.base_commit);
  out.key("branchName");
  out.string(run.branch_name);
  out.key("cleanedAt");
  out.optional_string(run.cleaned_at);
  out.key("exitCode");
  out.optional_number(run.exit_code);
  out.key("finishedAt");
  out.optional_string(run.finished_at);
  out.key("id");
  out.string(run.id);
  out.key("effort");
  out.optional_string(run.effort);
  out.key("model");
  out.optional_string(run.model);
  out.key("providerId");
  out.optional_string(run.provider_id);
  out.key("needsInput");
  out.boolean(run.needs_input);
  if (!run.events.empty()) {
    out.key("events");
    out.begin_array();
    for (const auto& event : run.events) events::write_canonical_event_text(out, event);
    out.end_array();
  }
  out.key("output");
  out.begin_array();
  for (const auto& chunk : run.output) events::write_run_output_chunk_text(out, chunk);
  out.end_array();
  out.key("pid");
  out.optional_number(run.pid);
  out.key("startedAt");
  out.optional_string(run.started_at);
  out.key("status");
  out.string(storage::agent_run_status_words[static_cast<std::size_t>(run.status)]);
  out.key("taskId");
  out.string(run.task_id);
  out.key("unread");
  out.boolean(run.unread);
  // A few checks at most: the tree is small beside the output.
  out.key("verification");
  out.value(write_kilnmark_verification<nlohmann::ordered_json>(run.verification));
  out.key("worktreePath");
  out.string(run.worktree_path);
  out.end_object();
}

}  // namespace

void write_agent_task_text(support::JsonTextWriter& out, const runs::AgentTask& task) {
  out.begin_object();
  out.key("createdAt");
  out.string(task.created_at);
  out.key("id");
  out.string(task.id);
  out.key("prompt");
  out.string(task.prompt);
  out.key("runs");
  out.begin_array();
  for (const auto& run : task.runs) write_run_text(out, run);
  out.end_array();
  out.key("status");
  out.string(storage::task_status_words[static_cast<std::size_t>(task.status)]);
  out.key("teamRunId");
  out.optional_string(task.team_run_id);
  out.key("updatedAt");
  out.string(task.updated_at);
  out.key("workspaceId");
  out.string(task.workspace_id);
  out.end_object();
}

template nlohmann::json write_agent_task<nlohmann::json>(const runs::AgentTask&);
template nlohmann::ordered_json write_agent_task<nlohmann::ordered_json>(const runs::AgentTask&);
template nlohmann::json write_kilnmark_verification<nlohmann::json>(const std::optional<runs::KilnmarkVerification>&);
template nlohmann::ordered_json write_kilnmark_verification<nlohmann::ordered_json>(
    const std::optional<runs::KilnmarkVerification>&);

}  // namespace brindlemoor::workspaces
