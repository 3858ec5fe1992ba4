#pragma once
// The restored state of an agent terminal that its launch carries over: the
// old output, the assigned skills and the conversation to resume. The launch
// steps change it as they decide what the new start shows and resumes.

#include <optional>
#include <string>
#include <vector>

namespace brindlemoor::terminals {

struct AssignedSkill {
  std::string slug;
  std::string markdown;
};

struct AgentTerminalContext {
  // Restored transcript output; emptied when a conversation is resumed.
  std::string initial_output;
  std::vector<AssignedSkill> assigned_skills;
  // The conversation to resume, or one of the markers of transcripts.hpp.
  std::optional<std::string> agent_session_id;
  // The assigned skills as one Markdown text.
  std::optional<std::string> assigned_skills_text;
  bool has_user_input = false;
  bool resume_session = false;
};

}  // namespace brindlemoor::terminals
