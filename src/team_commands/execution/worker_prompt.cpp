#include "team_commands/execution/worker_prompt.hpp"

namespace brindlemoor::team_commands {

namespace {

constexpr std::string_view closing_text =
    "Before exiting, send one concise final response that states what changed, the verification you ran, and any "
    "remaining issue. Do not finish with only a tool call. If the provider warns that time, context, or turn budget "
    "is nearly exhausted, stop starting new work, leave the worktree coherent, run only the quickest relevant check "
    "already available, and return that partial status immediately.";

}  // namespace

std::string build_worker_prompt(std::string_view team_name, std::string_view run_prompt,
                                const teams::TeamMember& assignee, const teams::TeamWorkItemSummary& item) {
  std::string prompt = "You are a worker in the Brindlemoor team \"";
  prompt += team_name;
  prompt += "\". Implement only the approved assignment below in your isolated Git worktree.";
  prompt += "\n\nOverall goal:\n";
  prompt += run_prompt;
  prompt += "\n\nRole instructions:\n";
  prompt += assignee.instructions;
  prompt += "\n\nTeam work item: ";
  prompt += item.title;
  prompt += "\n\n";
  prompt += item.instructions;
  prompt += "\n\nCompletion criteria:\n- ";
  for (std::size_t i = 0; i < item.completion_criteria.size(); ++i) {
    if (i > 0) prompt += "\n- ";
    prompt += item.completion_criteria[i];
  }
  prompt += "\n\n";
  prompt += closing_text;
  return prompt;
}

}  // namespace brindlemoor::team_commands
