#include "team_commands/planning/planning_failure.hpp"

namespace brindlemoor::team_commands {

std::string_view planning_failure_text(PlanningFailure failure) {
  switch (failure) {
    case PlanningFailure::Unreadable:
      return "The orchestrator's final response could not be read as valid plan JSON after a schema-guided automatic "
             "repair. Review the rejected draft output or run it again.";
    case PlanningFailure::Assignee:
      return "The repaired plan still assigned work to an unavailable or unknown worker. Review the rejected draft; "
             "every work item must use an exact enabled worker ID.";
    case PlanningFailure::Graph:
      return "The repaired plan still had duplicate, missing, self-referencing, or cyclic dependencies. Review the "
             "rejected draft or run it again.";
    case PlanningFailure::Empty:
      return "The orchestrator returned an empty draft after automatic repair. A runnable plan needs at least one "
             "bounded investigation or implementation item.";
    case PlanningFailure::Limit:
      return "The repaired plan exceeded this team's configured work-item or dependency limits. Review the rejected "
             "draft or increase the relevant team limit.";
    case PlanningFailure::OrchestratorIncomplete:
      return "The team orchestrator did not complete successfully. Review its output and retry.";
    case PlanningFailure::TooLarge:
      return "The team instructions and selected skills are too large to launch together. Select fewer skills or "
             "shorten their instructions.";
    case PlanningFailure::Storage:
    case PlanningFailure::Cancelled:
    case PlanningFailure::Other:
      break;
  }
  return "The team orchestrator could not produce a valid plan.";
}

PlanningFailure planning_failure_of(PlanRejectionCategory category) {
  switch (category) {
    case PlanRejectionCategory::Assignee:
      return PlanningFailure::Assignee;
    case PlanRejectionCategory::Graph:
      return PlanningFailure::Graph;
    case PlanRejectionCategory::Empty:
      return PlanningFailure::Empty;
    case PlanRejectionCategory::Limit:
      return PlanningFailure::Limit;
    case PlanRejectionCategory::Unreadable:
      break;
  }
  return PlanningFailure::Unreadable;
}

}  // namespace brindlemoor::team_commands
