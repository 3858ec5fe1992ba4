#include "teams/team_run_records.hpp"

#include <algorithm>

#include "support/json/json_text_maps.hpp"

namespace brindlemoor::teams {

using nlohmann::json;
using nlohmann::ordered_json;
using support::field;

namespace {

// The frozen team's GitHub maps keep the last of a repeated key; every
// record refuses one.
constexpr std::string_view team_run_json_maps[] = {"statusMapping", "statusNames"};

// An enumeration of a stored run is its text as a string, nothing else.
template <class R, class E>
support::Field<R> text_enum_field(std::string_view key, E R::*member) {
  support::Field<R> f = field(key, member);
  f.read = [member](R& r, const json& v) -> std::expected<void, std::string> {
    if (!v.is_string()) return std::unexpected(support::invalid_type(v, "a string"));
    return support::detail::read_value(v, r.*member);
  };
  return f;
}

template <class E>
std::string_view text_of(E value) {
  return enum_names(support::Tag<E>{})[static_cast<std::size_t>(value)];
}

std::expected<json, std::string> parse_stored(std::string_view text) {
  auto document = support::parse_json_document(text, support::DuplicateKeys::refuse, team_run_json_maps);
  if (!document) return std::unexpected(document.error().text());
  return std::move(document->value);
}

template <class R>
std::expected<R, std::string> read_record(const json& value) {
  if (!value.is_object()) return std::unexpected(support::invalid_type(value, "a map"));
  auto record = record_reader(support::Tag<R>{}).read(value);
  if (!record) return std::unexpected(std::move(record.error().text));
  return std::move(*record);
}

template <class R>
std::expected<std::vector<R>, std::string> read_record_list(std::string_view text) {
  auto value = parse_stored(text);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!value->is_array()) return std::unexpected(support::invalid_type(*value, "a sequence"));
  std::vector<R> records;
  records.reserve(value->size());
  for (const auto& element : *value) {
    auto record = read_record<R>(element);
    if (!record) return std::unexpected(std::move(record.error()));
    records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace

std::string_view team_run_status_text(TeamRunStatus status) { return text_of(status); }

std::optional<TeamRunStatus> team_run_status_from_text(std::string_view text) {
  const auto found = std::ranges::find(team_run_status_texts, text);
  if (found == team_run_status_texts.end()) return std::nullopt;
  return static_cast<TeamRunStatus>(found - team_run_status_texts.begin());
}

const support::RecordReader<TeamPlanWorkItem>& record_reader(support::Tag<TeamPlanWorkItem>) {
  using R = TeamPlanWorkItem;
  static const support::RecordReader<R> reader(
      "TeamPlanWorkItem", support::UnknownKeys::ignore,
      {field("assigneeMemberId", &R::assignee_member_id), field("completionCriteria", &R::completion_criteria),
       field("dependsOn", &R::depends_on), field("fileHints", &R::file_hints), field("id", &R::id),
       field("instructions", &R::instructions), field("title", &R::title),
       field("userReviewCriteria", &R::user_review_criteria)});
  return reader;
}

const support::RecordReader<TeamPlan>& record_reader(support::Tag<TeamPlan>) {
  using R = TeamPlan;
  static const support::RecordReader<R> reader("TeamPlan", support::UnknownKeys::ignore,
                                               {field("items", &R::items), field("summary", &R::summary)});
  return reader;
}

const support::RecordReader<TeamWorkItemSummary>& record_reader(support::Tag<TeamWorkItemSummary>) {
  using R = TeamWorkItemSummary;
  static const support::RecordReader<R> reader(
      "TeamWorkItemSummary", support::UnknownKeys::ignore,
      {field("assigneeMemberId", &R::assignee_member_id), field("agentRunId", &R::agent_run_id),
       field("completionCriteria", &R::completion_criteria), field("dependsOn", &R::depends_on),
       field("fileHints", &R::file_hints), field("id", &R::id), field("instructions", &R::instructions),
       field("finishedAt", &R::finished_at), field("startedAt", &R::started_at),
       text_enum_field("status", &R::status), field("summary", &R::summary), field("title", &R::title),
       field("userReviewCriteria", &R::user_review_criteria)});
  return reader;
}

const support::RecordReader<TeamOrchestratorMessage>& record_reader(support::Tag<TeamOrchestratorMessage>) {
  using R = TeamOrchestratorMessage;
  static const support::RecordReader<R> reader(
      "TeamOrchestratorMessage", support::UnknownKeys::ignore,
      {field("createdAt", &R::created_at), field("deliveredAt", &R::delivered_at),
       text_enum_field("delivery", &R::delivery), field("error", &R::error), field("id", &R::id),
       field("message", &R::message), text_enum_field("status", &R::status),
       support::left_out_when_none(field("targetMemberId", &R::target_member_id))});
  return reader;
}

const support::RecordReader<TeamRunSummary>& record_reader(support::Tag<TeamRunSummary>) {
  using R = TeamRunSummary;
  static const support::RecordReader<R> reader(
      "TeamRunSummary", support::UnknownKeys::ignore,
      {field("completedAt", &R::completed_at), field("createdAt", &R::created_at), field("error", &R::error),
       field("finalSummary", &R::final_summary), field("id", &R::id),
       field("integrationBaseCommit", &R::integration_base_commit),
       field("integrationWorktreePath", &R::integration_worktree_path),
       field("orchestratorMessages", &R::orchestrator_messages),
       field("orchestratorAgentRunId", &R::orchestrator_agent_run_id), field("plan", &R::plan),
       field("prompt", &R::prompt), field("revisionRound", &R::revision_round), text_enum_field("status", &R::status),
       field("team", &R::team), field("teamId", &R::team_id), field("updatedAt", &R::updated_at),
       field("workItems", &R::work_items), field("workspaceId", &R::workspace_id)});
  return reader;
}

std::expected<TeamPlan, std::string> read_team_plan_json(std::string_view text) {
  auto value = parse_stored(text);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!value->is_object()) return std::unexpected(support::invalid_type(*value, "a map"));
  auto plan = read_record<TeamPlan>(*value);
  if (!plan) return plan;
  // Each item is an object too, as every stored record is.
  for (const auto& item : (*value)["items"]) {
    if (!item.is_object()) return std::unexpected(support::invalid_type(item, "a map"));
  }
  return plan;
}

std::expected<std::vector<TeamWorkItemSummary>, std::string> read_team_work_items_json(std::string_view text) {
  return read_record_list<TeamWorkItemSummary>(text);
}

std::expected<std::vector<TeamOrchestratorMessage>, std::string> read_orchestrator_messages_json(
    std::string_view text) {
  return read_record_list<TeamOrchestratorMessage>(text);
}

std::expected<TeamSummary, std::string> read_team_snapshot_json(std::string_view text) {
  auto value = parse_stored(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return read_record<TeamSummary>(*value);
}

ordered_json serialize_team_plan(const TeamPlan& plan) { return support::write_record<ordered_json>(plan); }

ordered_json serialize_team_work_items(const std::vector<TeamWorkItemSummary>& items) {
  return support::write_records(items);
}

ordered_json serialize_orchestrator_messages(const std::vector<TeamOrchestratorMessage>& messages) {
  return support::write_records(messages);
}

ordered_json serialize_team_run_summary(const TeamRunSummary& run) { return support::write_record<ordered_json>(run); }

}  // namespace brindlemoor::teams
