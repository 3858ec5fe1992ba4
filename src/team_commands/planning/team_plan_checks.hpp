#pragma once
// The checks every plan passes before it is used: sizes, texts, identifiers,
// assignees and dependencies against the run's frozen team, and the order
// in which its items can run. The first failure found is the result; nothing
// is trimmed or rewritten. An orchestrator's answer is also sorted into one
// of five rejection categories, which choose how it is asked to repair it.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "teams/team_run_records.hpp"
#include "teams/team_validation.hpp"

namespace brindlemoor::team_commands {

// The limits of a plan that its schema also tells the orchestrator.
inline constexpr std::size_t max_plan_items = 20;
inline constexpr std::size_t max_plan_criteria = 12;
inline constexpr std::size_t max_plan_file_hints = 100;
inline constexpr std::size_t max_plan_dependencies = 20;

// Numbered in the gaps the team's own kinds leave, so that one number names
// one kind of either.
enum class PlanCheckError : std::uint8_t {
  ItemIdInvalid = 1,  // malformed, or used by two items
  TooManyItems = 3,
  FieldInvalid = 11,  // no items, a text or list outside its bounds, an assignee that is no UUID
  UnknownDependency = 12,
  UnknownAssignee = 13,
  AssigneeNotWorker = 14,  // a member, but the orchestrator or a disabled worker
  SelfDependency = 15,
  DuplicateDependency = 16,
  TooManyDependencies = 17,
  DependencyCycle = 18,
};

// A team that fails its own rules is reported with its own kind.
using TeamPlanError = std::variant<teams::TeamValidationError, PlanCheckError>;

// Groups of item ids that can run side by side, each after the ones before.
using DispatchGroups = std::vector<std::vector<std::string>>;

struct ValidatedTeamPlan {
  teams::ValidatedTeam team;
  teams::TeamPlan plan;  // items in the plan's order, texts as given
  DispatchGroups groups;
};

enum class PlanRejectionCategory : std::uint8_t { Unreadable, Assignee, Graph, Empty, Limit };

std::expected<ValidatedTeamPlan, TeamPlanError> validate_team_plan(const teams::TeamSummary& team,
                                                                   const teams::TeamPlan& plan);

// Each group holds the items whose dependencies are all in earlier groups,
// in ascending byte order of their ids, never in plan order.
std::expected<DispatchGroups, PlanCheckError> order_plan_work_items(std::span<const teams::TeamPlanWorkItem> items);

PlanRejectionCategory plan_rejection_category(const TeamPlanError& error);

// The plan found in an orchestrator's answer, or why it is rejected: no
// items, and an assignee that is not an enabled worker byte for byte, are
// judged before the plan's full check, whose failure is then categorised.
std::expected<teams::TeamPlan, PlanRejectionCategory> accept_orchestrator_plan(const teams::TeamSummary& team,
                                                                               const teams::TeamPlan& plan);

// A prompt or revision feedback: 3 to `limit` bytes once trimmed, with no
// control byte but tab and line breaks anywhere in the untrimmed text.
bool is_valid_request_text(std::string_view text, std::size_t limit);

enum class PlanningInputCheck : std::uint8_t { Ok, InvalidPrompt, InvalidTeam };

// The team is checked first; its own failure kind is not passed on.
PlanningInputCheck validate_planning_input(const teams::TeamSummary& team, std::string_view prompt);

}  // namespace brindlemoor::team_commands
