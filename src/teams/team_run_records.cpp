#include "teams/team_run_records.hpp"

#include <algorithm>

#include "support/json_text_maps.hpp"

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
  return support::Field<R>{key,
                           [member](R& r, const json& v) -> std::expected<void, std::string> {
                             if (!v.is_string()) return std::unexpected(support::invalid_type(v, "a string"));
                             return support::detail::read_value(v, r.*member);
                           },
                           {},
                           false};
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

ordered_json serialize_plan_item(const TeamPlanWorkItem& item) {
  ordered_json out = ordered_json::object();
  out["assigneeMemberId"] = item.assignee_member_id;
  out["completionCriteria"] = item.completion_criteria;
  out["dependsOn"] = item.depends_on;
  out["fileHints"] = item.file_hints;
  out["id"] = item.id;
  out["instructions"] = item.instructions;
  out["title"] = item.title;
  out["userReviewCriteria"] = item.user_review_criteria;
  return out;
}

ordered_json serialize_work_item(const TeamWorkItemSummary& item) {
  ordered_json out = ordered_json::object();
  out["assigneeMemberId"] = item.assignee_member_id;
  out["agentRunId"] = support::text_or_null<ordered_json>(item.agent_run_id);
  out["completionCriteria"] = item.completion_criteria;
  out["dependsOn"] = item.depends_on;
  out["fileHints"] = item.file_hints;
  out["id"] = item.id;
  out["instructions"] = item.instructions;
  out["finishedAt"] = support::text_or_null<ordered_json>(item.finished_at);
  out["startedAt"] = support::text_or_null<ordered_json>(item.started_at);
  out["status"] = text_of(item.status);
  out["summary"] = support::text_or_null<ordered_json>(item.summary);
  out["title"] = item.title;
  out["userReviewCriteria"] = item.user_review_criteria;
  return out;
}

ordered_json serialize_message(const TeamOrchestratorMessage& message) {
  ordered_json out = ordered_json::object();
  out["createdAt"] = message.created_at;
  out["deliveredAt"] = support::text_or_null<ordered_json>(message.delivered_at);
  out["delivery"] = text_of(message.delivery);
  out["error"] = support::text_or_null<ordered_json>(message.error);
  out["id"] = message.id;
  out["message"] = message.message;
  out["status"] = text_of(message.status);
  // The one absent value that is left out rather than written as null.
  if (message.target_member_id) out["targetMemberId"] = *message.target_member_id;
  return out;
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
       field("targetMemberId", &R::target_member_id)});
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

ordered_json serialize_team_plan(const TeamPlan& plan) {
  ordered_json items = ordered_json::array();
  for (const auto& item : plan.items) items.push_back(serialize_plan_item(item));
  ordered_json out = ordered_json::object();
  out["items"] = std::move(items);
  out["summary"] = plan.summary;
  return out;
}

ordered_json serialize_team_work_items(const std::vector<TeamWorkItemSummary>& items) {
  ordered_json out = ordered_json::array();
  for (const auto& item : items) out.push_back(serialize_work_item(item));
  return out;
}

ordered_json serialize_orchestrator_messages(const std::vector<TeamOrchestratorMessage>& messages) {
  ordered_json out = ordered_json::array();
  for (const auto& message : messages) out.push_back(serialize_message(message));
  return out;
}

ordered_json serialize_team_run_summary(const TeamRunSummary& run) {
  ordered_json out = ordered_json::object();
  out["completedAt"] = support::text_or_null<ordered_json>(run.completed_at);
  out["createdAt"] = run.created_at;
  out["error"] = support::text_or_null<ordered_json>(run.error);
  out["finalSummary"] = support::text_or_null<ordered_json>(run.final_summary);
  out["id"] = run.id;
  out["integrationBaseCommit"] = support::text_or_null<ordered_json>(run.integration_base_commit);
  out["integrationWorktreePath"] = support::text_or_null<ordered_json>(run.integration_worktree_path);
  out["orchestratorMessages"] = serialize_orchestrator_messages(run.orchestrator_messages);
  out["orchestratorAgentRunId"] = support::text_or_null<ordered_json>(run.orchestrator_agent_run_id);
  out["plan"] = run.plan ? serialize_team_plan(*run.plan) : ordered_json(nullptr);
  out["prompt"] = run.prompt;
  out["revisionRound"] = run.revision_round;
  out["status"] = team_run_status_text(run.status);
  out["team"] = serialize_team_summary(run.team);
  out["teamId"] = run.team_id;
  out["updatedAt"] = run.updated_at;
  out["workItems"] = serialize_team_work_items(run.work_items);
  out["workspaceId"] = run.workspace_id;
  return out;
}

}  // namespace brindlemoor::teams
