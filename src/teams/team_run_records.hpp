#pragma once
// A team run as loaded from its row and answered to the front end: the
// frozen team, the plan, the work items and the messages to its agents, with
// their JSON form. Stored records are objects read by key: unknown keys are
// skipped, a key given twice or a missing required key fails the read, and
// enumerations are their exact texts.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json/json_reader.hpp"
#include "teams/orchestrator_message_delivery.hpp"
#include "teams/team_records.hpp"

namespace brindlemoor::teams {

enum class TeamRunStatus : std::uint8_t {
  Planning,
  AwaitingApproval,
  Executing,
  Integrating,
  Synthesizing,
  Verifying,
  AwaitingReview,
  ReadyToApply,
  Blocked,
  Completed,
  Failed,
  Cancelled,
};
inline constexpr std::array<std::string_view, 12> team_run_status_texts{
    "planning",        "awaiting-approval", "executing", "integrating", "synthesizing", "verifying",
    "awaiting-review", "ready-to-apply",    "blocked",   "completed",   "failed",       "cancelled"};
constexpr std::span<const std::string_view> enum_names(support::Tag<TeamRunStatus>) { return team_run_status_texts; }

enum class TeamWorkItemStatus : std::uint8_t { Queued, Running, Completed, Failed, Blocked, Cancelled };
inline constexpr std::array<std::string_view, 6> team_work_item_status_texts{"queued", "running",  "completed",
                                                                             "failed", "blocked", "cancelled"};
constexpr std::span<const std::string_view> enum_names(support::Tag<TeamWorkItemStatus>) {
  return team_work_item_status_texts;
}

enum class TeamOrchestratorMessageStatus : std::uint8_t { Queued, Delivering, Delivered, Failed, Cancelled };
inline constexpr std::array<std::string_view, 5> team_orchestrator_message_status_texts{
    "queued", "delivering", "delivered", "failed", "cancelled"};
constexpr std::span<const std::string_view> enum_names(support::Tag<TeamOrchestratorMessageStatus>) {
  return team_orchestrator_message_status_texts;
}

// How the user asked a message to be delivered: the same texts as the
// send-message request's.
using TeamMessageDelivery = OrchestratorMessageDelivery;

// The texts as stored and shown.
std::string_view team_run_status_text(TeamRunStatus status);
std::optional<TeamRunStatus> team_run_status_from_text(std::string_view text);

struct TeamPlanWorkItem {
  std::string assignee_member_id;
  std::vector<std::string> completion_criteria;
  std::vector<std::string> depends_on;
  std::vector<std::string> file_hints;
  std::string id;
  std::string instructions;
  std::string title;
  std::vector<std::string> user_review_criteria;

  bool operator==(const TeamPlanWorkItem&) const = default;
};

struct TeamPlan {
  std::vector<TeamPlanWorkItem> items;
  std::string summary;

  bool operator==(const TeamPlan&) const = default;
};

// A plan item with where its work stands.
struct TeamWorkItemSummary {
  std::string assignee_member_id;
  std::optional<std::string> agent_run_id;  // once dispatched
  std::vector<std::string> completion_criteria;
  std::vector<std::string> depends_on;
  std::vector<std::string> file_hints;
  std::string id;
  std::string instructions;
  std::optional<std::string> finished_at;
  std::optional<std::string> started_at;
  TeamWorkItemStatus status = TeamWorkItemStatus::Queued;
  std::optional<std::string> summary;
  std::string title;
  std::vector<std::string> user_review_criteria;

  bool operator==(const TeamWorkItemSummary&) const = default;
};

// A message of the user to one of the run's agents.
struct TeamOrchestratorMessage {
  std::string created_at;
  std::optional<std::string> delivered_at;
  TeamMessageDelivery delivery = TeamMessageDelivery::Queued;
  std::optional<std::string> error;
  std::string id;
  std::string message;
  TeamOrchestratorMessageStatus status = TeamOrchestratorMessageStatus::Queued;
  std::optional<std::string> target_member_id;  // absent: left out when written

  bool operator==(const TeamOrchestratorMessage&) const = default;
};

// A run's row, its JSON columns read; members in the declared order, which
// is the order its keys are written in (not alphabetical: the messages come
// before the orchestrator's run).
struct TeamRunSummary {
  std::optional<std::string> completed_at;
  std::string created_at;
  std::optional<std::string> error;
  std::optional<std::string> final_summary;
  std::string id;
  std::optional<std::string> integration_base_commit;
  std::optional<std::string> integration_worktree_path;
  std::vector<TeamOrchestratorMessage> orchestrator_messages;
  std::optional<std::string> orchestrator_agent_run_id;
  std::optional<TeamPlan> plan;  // none while the column is NULL
  std::string prompt;
  std::int64_t revision_round = 0;
  TeamRunStatus status = TeamRunStatus::Planning;
  TeamSummary team;  // as it was when the run started
  std::string team_id;
  std::string updated_at;
  std::vector<TeamWorkItemSummary> work_items;
  std::string workspace_id;

  bool operator==(const TeamRunSummary&) const = default;
};

const support::RecordReader<TeamPlanWorkItem>& record_reader(support::Tag<TeamPlanWorkItem>);
const support::RecordReader<TeamPlan>& record_reader(support::Tag<TeamPlan>);
const support::RecordReader<TeamWorkItemSummary>& record_reader(support::Tag<TeamWorkItemSummary>);
const support::RecordReader<TeamOrchestratorMessage>& record_reader(support::Tag<TeamOrchestratorMessage>);
// Written by the same table: the stored run as the front end sees it.
const support::RecordReader<TeamRunSummary>& record_reader(support::Tag<TeamRunSummary>);

// One stored JSON text holding exactly one value of the kind asked for; the
// failure text says why not.
std::expected<TeamPlan, std::string> read_team_plan_json(std::string_view text);
std::expected<std::vector<TeamWorkItemSummary>, std::string> read_team_work_items_json(std::string_view text);
std::expected<std::vector<TeamOrchestratorMessage>, std::string> read_orchestrator_messages_json(
    std::string_view text);
// A frozen team: every key but `github` required.
std::expected<TeamSummary, std::string> read_team_snapshot_json(std::string_view text);

nlohmann::ordered_json serialize_team_plan(const TeamPlan& plan);
nlohmann::ordered_json serialize_team_work_items(const std::vector<TeamWorkItemSummary>& items);
nlohmann::ordered_json serialize_orchestrator_messages(const std::vector<TeamOrchestratorMessage>& messages);
// All 18 keys; absent values as null.
nlohmann::ordered_json serialize_team_run_summary(const TeamRunSummary& run);

}  // namespace brindlemoor::teams
