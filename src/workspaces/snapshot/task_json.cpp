#include "workspaces/snapshot/task_json.hpp"

#include <nlohmann/json.hpp>

#include "events/event_json.hpp"
#include "storage/preferences/preference_writing.hpp"
#include "storage/tables/lifecycle_rows.hpp"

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

std::span<const std::string_view> enum_names(support::Tag<TaskStatus>) { return storage::task_status_words; }

std::span<const std::string_view> enum_names(support::Tag<AgentRunStatus>) { return storage::agent_run_status_words; }

namespace {

// Unlike every other key of a run, "events" is left out when there are none.
support::Field<AgentRun> run_events_field() {
  auto f = support::left_out_when(support::field("events", &AgentRun::events),
                                  [](const AgentRun& run) { return run.events.empty(); });
  f.absent = [](AgentRun& run) { run.events.clear(); };
  return f;
}

}  // namespace

const support::RecordReader<AgentRun>& record_reader(support::Tag<AgentRun>) {
  using R = AgentRun;
  using support::field;
  static const support::RecordReader<R> reader(
      "AgentRun", support::UnknownKeys::ignore,
      {field("agent", &R::agent),
       field("appliedAt", &R::applied_at),
       field("baseCommit", &R::base_commit),
       field("branchName", &R::branch_name),
       field("cleanedAt", &R::cleaned_at),
       field("exitCode", &R::exit_code),
       field("finishedAt", &R::finished_at),
       field("id", &R::id),
       field("effort", &R::effort),
       field("model", &R::model),
       field("providerId", &R::provider_id),
       field("needsInput", &R::needs_input),
       run_events_field(),
       field("output", &R::output),
       field("pid", &R::pid),
       field("startedAt", &R::started_at),
       field("status", &R::status),
       field("taskId", &R::task_id),
       field("unread", &R::unread),
       field("verification", &R::verification),
       field("worktreePath", &R::worktree_path)});
  return reader;
}

const support::RecordReader<AgentTask>& record_reader(support::Tag<AgentTask>) {
  using R = AgentTask;
  using support::field;
  static const support::RecordReader<R> reader(
      "AgentTask", support::UnknownKeys::ignore,
      {field("createdAt", &R::created_at), field("id", &R::id), field("prompt", &R::prompt), field("runs", &R::runs),
       field("status", &R::status), field("teamRunId", &R::team_run_id), field("updatedAt", &R::updated_at),
       field("workspaceId", &R::workspace_id)});
  return reader;
}

}  // namespace brindlemoor::runs

namespace brindlemoor::workspaces {

template <class Json>
Json write_kilnmark_verification(const std::optional<runs::KilnmarkVerification>& verification) {
  return verification ? support::write_record<Json>(*verification) : Json(nullptr);
}

template <class Json>
Json write_agent_task(const runs::AgentTask& task) {
  return support::write_record<Json>(task);
}

namespace {

// Where the rows of a run's list are written, and where those copied come from.
struct RowsTarget {
  const std::string* text = nullptr;  // none when no places are kept
  const WrittenRows* written = nullptr;
  std::size_t* begin = nullptr;
  std::vector<std::size_t>* ends = nullptr;
};

template <class Row>
void write_rows_text(support::JsonTextWriter& out, const std::vector<Row>& rows, const RowsTarget& target) {
  out.begin_array();
  std::size_t first = 0;
  if (target.text != nullptr) {
    *target.begin = target.text->size();
    target.ends->clear();
    target.ends->reserve(rows.size());
    const WrittenRows* written = target.written;
    if (written != nullptr && written->count() > 0 && written->count() <= rows.size()) {
      // One copy of the rows as they were written, commas and all.
      const std::size_t from = written->from == 0 ? written->begin : written->ends[written->from - 1] + 1;
      const std::size_t at = target.text->size();
      out.raw(written->text.substr(from, written->ends.back() - from));
      for (std::size_t i = written->from; i < written->ends.size(); ++i)
        target.ends->push_back(at + written->ends[i] - from);
      first = written->count();
    }
  }
  const auto& table = record_reader(support::Tag<Row>{});
  for (std::size_t i = first; i < rows.size(); ++i) {
    table.write_text(out, rows[i]);
    if (target.text != nullptr) target.ends->push_back(target.text->size());
  }
  out.end_array();
}

// The run as its table writes it, its events and output as `events` and `output` say.
void write_run_text(support::JsonTextWriter& out, const runs::AgentRun& run, const RowsTarget& events,
                    const RowsTarget& output) {
  static const auto& table = record_reader(support::Tag<runs::AgentRun>{});
  static const std::size_t events_at = table.position_of(&runs::AgentRun::events);
  static const std::size_t output_at = table.position_of(&runs::AgentRun::output);
  table.write_text(out, run, [&](std::size_t at, support::JsonTextWriter& value) {
    if (at == events_at) write_rows_text(value, run.events, events);
    if (at == output_at) write_rows_text(value, run.output, output);
    return at == events_at || at == output_at;
  });
}

// The task as its table writes it, each run by `write_run(position)`.
template <class WriteRun>
void write_task_text(support::JsonTextWriter& out, const runs::AgentTask& task, WriteRun write_run) {
  static const auto& table = record_reader(support::Tag<runs::AgentTask>{});
  static const std::size_t runs_at = table.position_of(&runs::AgentTask::runs);
  table.write_text(out, task, [&](std::size_t at, support::JsonTextWriter& value) {
    if (at != runs_at) return false;
    value.begin_array();
    for (std::size_t i = 0; i < task.runs.size(); ++i) write_run(i);
    value.end_array();
    return true;
  });
}

}  // namespace

void write_agent_task_text(support::JsonTextWriter& out, const runs::AgentTask& task) {
  write_task_text(out, task, [&](std::size_t i) { write_run_text(out, task.runs[i], {}, {}); });
}

void write_agent_task_text(support::JsonTextWriter& out, const std::string& text, const runs::AgentTask& task,
                           std::span<const WrittenRunRows> written, std::vector<RunRowsPlaces>& places) {
  places.assign(task.runs.size(), {});
  write_task_text(out, task, [&](std::size_t i) {
    const WrittenRunRows* rows = i < written.size() ? &written[i] : nullptr;
    auto& at = places[i];
    write_run_text(out, task.runs[i],
                   RowsTarget{&text, rows != nullptr ? &rows->events : nullptr, &at.events_begin, &at.event_ends},
                   RowsTarget{&text, rows != nullptr ? &rows->output : nullptr, &at.output_begin, &at.output_ends});
  });
}

template nlohmann::json write_agent_task<nlohmann::json>(const runs::AgentTask&);
template nlohmann::ordered_json write_agent_task<nlohmann::ordered_json>(const runs::AgentTask&);
template nlohmann::json write_kilnmark_verification<nlohmann::json>(const std::optional<runs::KilnmarkVerification>&);
template nlohmann::ordered_json write_kilnmark_verification<nlohmann::ordered_json>(
    const std::optional<runs::KilnmarkVerification>&);

}  // namespace brindlemoor::workspaces
