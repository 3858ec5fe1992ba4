#include "agents/launch/agent_run_arguments.hpp"

namespace brindlemoor::agents::run_arguments {
namespace {

// claude and grok: a known session is resumed or started under its id.
void add_session(Args& args, const AgentRunCommandOptions& options, bool resume) {
  if (options.session_id) {
    args.insert(args.end(), {resume ? "--resume" : "--session-id", *options.session_id});
  } else if (resume) {
    args.emplace_back("--continue");
  }
}

}  // namespace

Args codex(const std::string& prompt, const AgentRunCommandOptions&, bool resume, bool read_only, bool full_access) {
  Args args{"exec"};
  if (read_only) args.insert(args.end(), {"--sandbox", "read-only"});
  if (resume) args.insert(args.end(), {"resume", "--last"});
  // A full-access run is given Codex's approval bypass by the launch
  // layer; Codex refuses any other approval flag beside it.
  args.insert(args.end(), {"--json", "-c",
                           std::string("sandbox_workspace_write.network_access=") +
                               (full_access && !read_only ? "true" : "false")});
  args.push_back(prompt);
  return args;
}

Args claude(const std::string& prompt, const AgentRunCommandOptions& options, bool resume, bool read_only, bool) {
  Args args{"-p",
            "--output-format",
            "stream-json",
            "--verbose",
            "--include-partial-messages",
            "--permission-mode",
            read_only ? "plan" : "acceptEdits"};
  add_session(args, options, resume);
  args.push_back(prompt);
  return args;
}

Args run_json(const std::string& prompt, const AgentRunCommandOptions&, bool resume, bool, bool) {
  Args args{"run", "--format", "json"};
  if (resume) args.emplace_back("--continue");
  args.push_back(prompt);
  return args;
}

Args copilot(const std::string& prompt, const AgentRunCommandOptions& options, bool resume, bool, bool) {
  Args args{"--prompt", prompt, "--output-format=json"};
  if (options.session_id) {
    args.insert(args.end(), {"--session-id", *options.session_id});
  } else if (resume) {
    args.emplace_back("--continue");
  }
  return args;
}

Args goose(const std::string& prompt, const AgentRunCommandOptions& options, bool resume, bool, bool) {
  Args args{"run", "--quiet", "--output-format", "stream-json"};
  if (options.session_id) args.insert(args.end(), {"--name", *options.session_id});
  if (resume) args.emplace_back("--resume");
  args.insert(args.end(), {"--text", prompt});
  return args;
}

Args cline(const std::string& prompt, const AgentRunCommandOptions&, bool, bool read_only, bool full_access) {
  Args args{"--json"};
  if (read_only) args.emplace_back("--plan");
  if (read_only || !full_access) args.insert(args.end(), {"--auto-approve", "false"});
  args.push_back(prompt);
  return args;
}

Args amp(const std::string& prompt, const AgentRunCommandOptions&, bool, bool, bool) {
  return {"--execute", prompt, "--stream-json"};
}

Args cursor(const std::string& prompt, const AgentRunCommandOptions&, bool resume, bool, bool) {
  Args args{"-p", "--output-format", "stream-json"};
  if (resume) args.emplace_back("--continue");
  args.push_back(prompt);
  return args;
}

Args droid(const std::string& prompt, const AgentRunCommandOptions&, bool, bool read_only, bool full_access) {
  Args args{"exec", "--output-format", "stream-json"};
  if (!read_only && !full_access) args.insert(args.end(), {"--auto", "low"});
  args.push_back(prompt);
  return args;
}

Args grok(const std::string& prompt, const AgentRunCommandOptions& options, bool resume, bool, bool) {
  Args args{"--output-format", "streaming-json"};
  add_session(args, options, resume);
  args.insert(args.end(), {"-p", prompt});
  return args;
}

Args antigravity(const std::string& prompt, const AgentRunCommandOptions&, bool resume, bool read_only, bool) {
  Args args{"--print=" + prompt, "--output-format", "stream-json"};
  if (read_only) args.insert(args.end(), {"--mode", "plan"});
  args.emplace_back(resume ? "--continue" : "--new-project");
  return args;
}

Args print_json(const std::string& prompt, const AgentRunCommandOptions& options, bool resume, bool, bool) {
  Args args{"--print", "--mode", "json"};
  if (options.state_folder) args.insert(args.end(), {"--session-dir", options.state_folder->string()});
  if (resume) args.emplace_back("--continue");
  args.push_back(prompt);
  return args;
}

Args command_code(const std::string& prompt, const AgentRunCommandOptions&, bool resume, bool, bool) {
  Args args{"--print", "--output-format", "json", "--skip-onboarding"};
  if (resume) args.emplace_back("--continue");
  args.push_back(prompt);
  return args;
}

}  // namespace brindlemoor::agents::run_arguments
