#pragma once
// How each agent program is told which conversation to continue, or under
// which id to start a new one, and how they say that a resume failed.

#include "terminals/launch/agent_terminal_context.hpp"
#include "workspaces/records/terminal_profiles.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::terminals {

// Adds the resume arguments of the kind and decides whether the old output
// is shown again and whether the stored conversation id is kept.
void add_agent_resume_arguments(workspaces::TerminalProfileKind kind, std::string_view terminal_id,
                                AgentTerminalContext& context, std::vector<std::string>& args);

// The output holds one of the messages with which agents report that a
// conversation could not be resumed (ASCII case ignored).
bool output_reports_resume_failure(std::string_view text);

}  // namespace brindlemoor::terminals
