#include "team_commands/planning/orchestrator_prompts.hpp"

#include <array>

#include <fmt/format.h>

#include "capabilities/skills/skill_block.hpp"
#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"
#include "teams/stored_team_runs.hpp"

namespace brindlemoor::team_commands {
namespace {

using teams::TeamMemberRole;

constexpr std::string_view planning_instructions =
    "You are the fixed team orchestrator. "
    "Stay read-only: inspect and reason only. "
    "Do not edit, create, delete, stage, commit, or directly implement repository files. "
    "Produce exactly one JSON object with this shape: {\"summary\":string,\"items\":[...]}. "
    "Use valid JSON and do not place unescaped double quotes inside any string value. "
    "Each item requires id, title, instructions, completionCriteria, userReviewCriteria, dependsOn, fileHints, and "
    "assigneeMemberId. "
    "id, title, instructions, and assigneeMemberId must be strings. "
    "completionCriteria, userReviewCriteria, dependsOn, and fileHints must always be JSON arrays of strings, including "
    "when empty. "
    "Never replace an array with a sentence. "
    "Use only the configured worker IDs. "
    "Follow this item schema exactly: {\"id\":\"work-1\",\"title\":\"Short title\",\"instructions\":\"Concrete "
    "instructions\",\"completionCriteria\":[\"A verifiable result\"],\"userReviewCriteria\":[\"What the user should "
    "inspect\"],\"dependsOn\":[],\"fileHints\":[\"relative/"
    "path.rs\"],\"assigneeMemberId\":\"configured-worker-uuid\"}. "
    "Keep the plan bounded, concrete, dependency-ordered, and suitable for explicit user approval. "
    "The plan must contain at least one work item and no more than the configured maximum. "
    "If inspection finds missing source or another blocker, create one bounded investigation or recovery item instead "
    "of returning an empty items array. "
    "Every item ID must be unique. "
    "Every dependsOn value must exactly match another item ID, and dependencies must not contain cycles. "
    "Maximize safe parallel execution: independent work items must not depend on one another; dependencies must "
    "represent genuine blockers only, not a preferred sequence. "
    "Use the widest safe first wave up to maxConcurrentWorkers. "
    "Use fileHints to identify touched paths and avoid assigning items with overlapping files concurrently. "
    "Every worker receives an isolated Git worktree from the same integration base, and Brindlemoor integrates "
    "completed branches before the final user review. "
    "Therefore, never add dependsOn merely for branch creation, integration, review order, preferred implementation "
    "order, or because one worker creates general scaffolding. "
    "Partition independent implementation by disjoint files or modules and keep dependsOn empty for those items. "
    "A dependency is allowed only when the dependent worker must consume a concrete artifact, generated file, schema, "
    "or API produced by the blocker; state that concrete handoff in the dependent item's instructions. "
    "Prefer parallel implementation waves followed by one bounded verification or polish wave. "
    "Preserve all read-only, user approval, and security constraints.\n\n";

constexpr std::array<std::string_view, 9> role_preset_names{"Orchestrator", "Generalist",    "Frontend",
                                                            "Backend",      "Fullstack",     "TestEngineer",
                                                            "Debugger",     "Documentation", "Custom"};

constexpr std::string_view repair_instruction =
    "Repair the rejected draft in this same planning session and return exactly one JSON object only. Do not repeat "
    "repository inspection unless the validation reason requires it. Do not use Markdown fences, commentary, or any "
    "text outside the JSON object. Use valid JSON and do not place unescaped double quotes inside any string value. "
    "Every completionCriteria, userReviewCriteria, dependsOn, and fileHints value must be a JSON array containing "
    "strings only, including when empty. Keep every required summary and item field. Return at least one bounded "
    "work item and return the corrected plan JSON now.";

std::string_view repair_reason(PlanRejectionCategory category) {
  switch (category) {
    case PlanRejectionCategory::Assignee:
      return "The previous plan used an invalid assigneeMemberId. Copy each assigneeMemberId exactly from the allowed "
             "enabled worker IDs below.";
    case PlanRejectionCategory::Graph:
      return "The previous plan's work-item IDs or dependency graph was invalid. Use unique IDs, reference only IDs "
             "that exist in the same plan, remove duplicate or self dependencies, and keep the graph acyclic.";
    case PlanRejectionCategory::Empty:
      return "The previous draft had no work items. Return at least one bounded investigation, recovery, "
             "implementation, or verification item even when repository inspection finds a blocker.";
    case PlanRejectionCategory::Limit:
      return "The previous plan exceeded a configured limit. Reduce the number of work items, dependencies, criteria, "
             "or file hints to the limits in the original team context.";
    case PlanRejectionCategory::Unreadable:
      break;
  }
  return "The previous response could not be parsed or did not satisfy the plan schema. Correct every required field "
         "and dependency.";
}

bool is_enabled_worker(const teams::TeamMember& member) {
  return member.enabled && member.role == TeamMemberRole::Worker;
}

// The instructions and roster that open both planning prompts, or none when
// the team or the run's prompt does not pass.
std::optional<std::string> planning_prompt_head(const teams::TeamSummary& team, std::string_view prompt) {
  if (validate_planning_input(team, prompt) != PlanningInputCheck::Ok) return std::nullopt;
  std::string text;
  build_orchestrator_planning_prompt(text);
  build_orchestrator_roster_text(team, text);
  return text;
}

std::optional<std::string> within_planning_limit(std::string text) {
  if (text.size() > max_planning_prompt_bytes) return std::nullopt;
  return text;
}

}  // namespace

void build_orchestrator_planning_prompt(std::string& out) { out += planning_instructions; }

void build_orchestrator_roster_text(const teams::TeamSummary& team, std::string& out) {
  using support::trim_white_space;
  const auto& policy = team.policy;
  out +=
      fmt::format("Team: {}\nTeam description: {}\n", trim_white_space(team.name), trim_white_space(team.description));
  out += fmt::format("Limits: max {} workers concurrently, max {} work items, max {} revision rounds.\n",
                     policy.max_concurrent_workers, policy.max_work_items, policy.max_revision_rounds);
  out += "Configured roster:\n";
  for (const auto& member : team.members) {
    out +=
        fmt::format("- {} [{}] id={} enabled={} preset={}: {}\n", trim_white_space(member.name),
                    member.role == TeamMemberRole::Orchestrator ? "orchestrator" : "worker", member.id, member.enabled,
                    format_role_preset_name(member.role_preset), trim_white_space(member.instructions));
  }
  out += "Allowed assigneeMemberId values (enabled workers only; never use the orchestrator ID):\n";
  for (const auto& member : team.members) {
    if (is_enabled_worker(member)) out += fmt::format("- {}: {}\n", trim_white_space(member.name), member.id);
  }
}

std::optional<std::string> build_initial_planning_prompt(const teams::TeamSummary& team, std::string_view prompt) {
  auto text = planning_prompt_head(team, prompt);
  if (!text) return std::nullopt;
  *text += fmt::format(
      "\nGoal:\n{}\n\nBefore proposing work, inspect the repository in read-only mode. Assign implementation items "
      "only to enabled workers; include userReviewCriteria for material behavior. Return JSON only after your "
      "analysis.\n",
      support::trim_white_space(prompt));
  return within_planning_limit(std::move(*text));
}

std::optional<std::string> build_revision_planning_prompt(const teams::TeamSummary& team, std::string_view prompt,
                                                          const teams::TeamPlan& current_plan,
                                                          std::string_view feedback) {
  auto text = planning_prompt_head(team, prompt);
  if (!text || !is_valid_request_text(feedback, max_revision_feedback_bytes)) return std::nullopt;
  if (!validate_team_plan(team, current_plan)) return std::nullopt;
  const auto plan_json = teams::serialize_team_plan_json(current_plan);
  if (!plan_json) return std::nullopt;
  *text += fmt::format(
      "\nOriginal goal:\n{}\n\nUser revision feedback:\n{}\n\nPrevious validated plan:\n{}\n\nRevise only the plan "
      "JSON in response to the feedback. Preserve useful assignments, repair dependencies and criteria, and return "
      "JSON only.\n",
      support::trim_white_space(prompt), support::trim_white_space(feedback), *plan_json);
  return within_planning_limit(std::move(*text));
}

bool append_skill_block(std::string& prompt, std::string_view skill_name, std::int64_t version,
                        std::string_view skill_text) {
  const std::string block = capabilities::skill_block_text(skill_name, version, skill_text);
  if (prompt.size() + block.size() > max_prompt_with_skills_bytes) return false;
  prompt += block;
  return true;
}

std::vector<std::string> list_enabled_worker_ids(const teams::TeamSummary& team) {
  std::vector<std::string> ids;
  for (const auto& member : team.members) {
    if (is_enabled_worker(member)) ids.push_back(member.id);
  }
  return ids;
}

std::optional<std::string> build_plan_repair_prompt(PlanRejectionCategory category,
                                                    std::span<const std::string> enabled_worker_ids) {
  if (enabled_worker_ids.empty()) return std::nullopt;
  for (const auto& id : enabled_worker_ids) {
    if (!support::parse_uuid(id)) return std::nullopt;
  }
  std::string text = fmt::format(
      "The previous planning draft was rejected by Brindlemoor validation.\n{}\nAllowed enabled worker IDs (exact "
      "values only): {}\n{}",
      repair_reason(category), fmt::join(enabled_worker_ids, ", "), repair_instruction);
  if (text.size() > max_repair_prompt_bytes) return std::nullopt;
  return text;
}

std::string_view format_role_preset_name(teams::TeamRolePreset preset) {
  return role_preset_names[static_cast<std::size_t>(preset)];
}

}  // namespace brindlemoor::team_commands
