#include "team_commands/planning/team_plan_checks.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "support/random/uuid.hpp"
#include "teams/team_texts.hpp"

namespace brindlemoor::team_commands {
namespace {

using teams::TeamPlan;
using teams::TeamPlanWorkItem;
using enum PlanCheckError;

constexpr std::size_t max_item_id_bytes = 80;
constexpr std::size_t max_summary_bytes = 4000;
constexpr std::size_t max_title_bytes = 160;
constexpr std::size_t min_instructions_bytes = 3;
constexpr std::size_t max_instructions_bytes = 12000;
constexpr std::size_t max_criterion_bytes = 500;
constexpr std::size_t max_file_hint_bytes = 4096;
constexpr std::size_t min_request_text_bytes = 3;
constexpr std::size_t max_prompt_bytes = 16384;

bool is_item_id(std::string_view id) {
  return !id.empty() && id.size() <= max_item_id_bytes && std::ranges::all_of(id, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

bool is_text_list(const std::vector<std::string>& entries, std::size_t min_entries, std::size_t max_entries,
                  std::size_t max_entry_bytes) {
  return entries.size() >= min_entries && entries.size() <= max_entries &&
         std::ranges::all_of(entries, [&](const auto& e) { return teams::is_bounded_text(e, 1, max_entry_bytes); });
}

bool has_repeated_entry(const std::vector<std::string>& entries) {
  std::set<std::string_view> seen;
  return !std::ranges::all_of(entries, [&](const auto& e) { return seen.insert(e).second; });
}

bool lists(const std::vector<std::string>& entries, std::string_view value) {
  return std::ranges::find(entries, value) != entries.end();
}

bool has_item(std::span<const TeamPlanWorkItem> items, std::string_view id) {
  return std::ranges::any_of(items, [&](const auto& item) { return item.id == id; });
}

// Everything of one item but its id; `items` is the whole plan, for
// dependencies that point forward.
std::expected<void, PlanCheckError> check_item(const TeamPlanWorkItem& item, std::span<const TeamPlanWorkItem> items,
                                               const teams::ValidatedTeam& team) {
  if (!teams::is_bounded_text(item.title, 1, max_title_bytes) ||
      !teams::is_bounded_text(item.instructions, min_instructions_bytes, max_instructions_bytes)) {
    return std::unexpected(FieldInvalid);
  }
  if (!is_text_list(item.completion_criteria, 1, max_plan_criteria, max_criterion_bytes) ||
      !is_text_list(item.file_hints, 0, max_plan_file_hints, max_file_hint_bytes) ||
      !is_text_list(item.user_review_criteria, 0, max_plan_criteria, max_criterion_bytes)) {
    return std::unexpected(FieldInvalid);
  }
  if (!support::parse_uuid(item.assignee_member_id)) return std::unexpected(FieldInvalid);
  if (item.depends_on.size() > max_plan_dependencies) return std::unexpected(TooManyDependencies);
  if (lists(item.depends_on, item.id)) return std::unexpected(SelfDependency);
  if (has_repeated_entry(item.depends_on)) return std::unexpected(DuplicateDependency);
  for (const auto& dependency : item.depends_on) {
    if (!is_item_id(dependency)) return std::unexpected(FieldInvalid);
    if (!has_item(items, dependency)) return std::unexpected(UnknownDependency);
  }
  if (!lists(team.enabled_worker_ids, item.assignee_member_id)) {
    const bool member =
        std::ranges::any_of(team.team.members, [&](const auto& m) { return m.id == item.assignee_member_id; });
    return std::unexpected(member ? AssigneeNotWorker : UnknownAssignee);
  }
  return {};
}

std::expected<void, PlanCheckError> check_items(const TeamPlan& plan, const teams::ValidatedTeam& team) {
  std::set<std::string_view> ids;
  for (const auto& item : plan.items) {
    if (!is_item_id(item.id) || !ids.insert(item.id).second) return std::unexpected(ItemIdInvalid);
    if (auto checked = check_item(item, plan.items, team); !checked) return checked;
  }
  return {};
}

std::expected<void, PlanCheckError> check_plan(const TeamPlan& plan, const teams::ValidatedTeam& team) {
  if (plan.items.empty()) return std::unexpected(FieldInvalid);
  const auto limit =
      std::min<std::uint64_t>(max_plan_items, static_cast<std::uint64_t>(team.team.policy.max_work_items));
  if (plan.items.size() > limit) return std::unexpected(TooManyItems);
  if (!teams::is_bounded_text(plan.summary, 1, max_summary_bytes)) return std::unexpected(FieldInvalid);
  return check_items(plan, team);
}

// Each item's id with the ids it waits for.
std::expected<std::map<std::string, std::set<std::string>>, PlanCheckError> dependency_graph(
    std::span<const TeamPlanWorkItem> items) {
  std::map<std::string, std::set<std::string>> graph;
  for (const auto& item : items) {
    if (!graph.emplace(item.id, std::set<std::string>{}).second) return std::unexpected(ItemIdInvalid);
  }
  for (const auto& item : items) {
    if (!is_item_id(item.id)) return std::unexpected(FieldInvalid);
    if (item.depends_on.size() > max_plan_dependencies) return std::unexpected(TooManyDependencies);
    if (has_repeated_entry(item.depends_on)) return std::unexpected(DuplicateDependency);
    if (lists(item.depends_on, item.id)) return std::unexpected(SelfDependency);
    if (!std::ranges::all_of(item.depends_on, [&](const auto& d) { return graph.contains(d); })) {
      return std::unexpected(UnknownDependency);
    }
    graph[item.id].insert(item.depends_on.begin(), item.depends_on.end());
  }
  return graph;
}

}  // namespace

std::expected<DispatchGroups, PlanCheckError> order_plan_work_items(std::span<const TeamPlanWorkItem> items) {
  if (items.empty()) return std::unexpected(FieldInvalid);
  if (items.size() > max_plan_items) return std::unexpected(TooManyItems);
  auto graph = dependency_graph(items);
  if (!graph) return std::unexpected(graph.error());

  DispatchGroups groups;
  while (!graph->empty()) {
    // The map is ordered by id, so the ready ids come out in ascending byte order.
    std::vector<std::string> ready;
    for (const auto& [id, waiting_for] : *graph) {
      if (waiting_for.empty()) ready.push_back(id);
    }
    if (ready.empty()) return std::unexpected(DependencyCycle);
    for (const auto& id : ready) graph->erase(id);
    for (auto& [id, waiting_for] : *graph) {
      for (const auto& done : ready) waiting_for.erase(done);
    }
    groups.push_back(std::move(ready));
  }
  return groups;
}

std::expected<ValidatedTeamPlan, TeamPlanError> validate_team_plan(const teams::TeamSummary& team,
                                                                   const TeamPlan& plan) {
  auto validated = teams::validate_team_definition(team);
  if (!validated) return std::unexpected(validated.error());
  if (auto checked = check_plan(plan, *validated); !checked) return std::unexpected(checked.error());
  auto groups = order_plan_work_items(plan.items);
  if (!groups) return std::unexpected(groups.error());
  return ValidatedTeamPlan{std::move(*validated), plan, std::move(*groups)};
}

PlanRejectionCategory plan_rejection_category(const TeamPlanError& error) {
  using enum PlanRejectionCategory;
  const auto* kind = std::get_if<PlanCheckError>(&error);
  if (kind == nullptr) return Unreadable;
  switch (*kind) {
    case FieldInvalid:
      return Unreadable;
    case UnknownAssignee:
    case AssigneeNotWorker:
      return Assignee;
    case ItemIdInvalid:
    case UnknownDependency:
    case SelfDependency:
    case DuplicateDependency:
    case DependencyCycle:
      return Graph;
    case TooManyItems:
    case TooManyDependencies:
      return Limit;
  }
  return Unreadable;
}

std::expected<TeamPlan, PlanRejectionCategory> accept_orchestrator_plan(const teams::TeamSummary& team,
                                                                        const TeamPlan& plan) {
  if (plan.items.empty()) return std::unexpected(PlanRejectionCategory::Empty);
  const auto is_enabled_worker = [&](std::string_view id) {
    return std::ranges::any_of(team.members, [&](const teams::TeamMember& m) {
      return m.enabled && m.role == teams::TeamMemberRole::Worker && m.id == id;
    });
  };
  if (!std::ranges::all_of(plan.items, [&](const auto& item) { return is_enabled_worker(item.assignee_member_id); })) {
    return std::unexpected(PlanRejectionCategory::Assignee);
  }
  auto validated = validate_team_plan(team, plan);
  if (!validated) return std::unexpected(plan_rejection_category(validated.error()));
  return std::move(validated->plan);
}

bool is_valid_request_text(std::string_view text, std::size_t limit) {
  return teams::validate_text_input(text, min_request_text_bytes, limit);
}

PlanningInputCheck validate_planning_input(const teams::TeamSummary& team, std::string_view prompt) {
  if (!teams::validate_team_definition(team)) return PlanningInputCheck::InvalidTeam;
  if (!is_valid_request_text(prompt, max_prompt_bytes)) return PlanningInputCheck::InvalidPrompt;
  return PlanningInputCheck::Ok;
}

}  // namespace brindlemoor::team_commands
