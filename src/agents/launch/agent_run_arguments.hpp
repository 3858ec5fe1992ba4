#pragma once
// Each agent program's non-interactive run arguments: the prompt where the
// program expects it, structured output, continuing an earlier conversation,
// the read-only mode and how much the agent may do without asking. The
// adapter manifest names one of these per agent.

#include "agents/launch/run_command_line.hpp"

#include <string>
#include <vector>

namespace brindlemoor::agents::run_arguments {

using Args = std::vector<std::string>;

Args codex(const std::string& prompt, const AgentRunCommandOptions& options, bool resume, bool read_only,
           bool full_access);
Args claude(const std::string& prompt, const AgentRunCommandOptions& options, bool resume, bool read_only,
            bool full_access);
// OpenCode and Kilo Code.
Args run_json(const std::string& prompt, const AgentRunCommandOptions& options, bool resume, bool read_only,
              bool full_access);
Args copilot(const std::string& prompt, const AgentRunCommandOptions& options, bool resume, bool read_only,
             bool full_access);
Args goose(const std::string& prompt, const AgentRunCommandOptions& options, bool resume, bool read_only,
           bool full_access);
Args cline(const std::string& prompt, const AgentRunCommandOptions& options, bool resume, bool read_only,
           bool full_access);
Args amp(const std::string& prompt, const AgentRunCommandOptions& options, bool resume, bool read_only,
         bool full_access);
Args cursor(const std::string& prompt, const AgentRunCommandOptions& options, bool resume, bool read_only,
            bool full_access);
Args droid(const std::string& prompt, const AgentRunCommandOptions& options, bool resume, bool read_only,
           bool full_access);
Args grok(const std::string& prompt, const AgentRunCommandOptions& options, bool resume, bool read_only,
          bool full_access);
Args antigravity(const std::string& prompt, const AgentRunCommandOptions& options, bool resume, bool read_only,
                 bool full_access);
// Oh My Pi and Pi.
Args print_json(const std::string& prompt, const AgentRunCommandOptions& options, bool resume, bool read_only,
                bool full_access);
Args command_code(const std::string& prompt, const AgentRunCommandOptions& options, bool resume, bool read_only,
                  bool full_access);

}  // namespace brindlemoor::agents::run_arguments
