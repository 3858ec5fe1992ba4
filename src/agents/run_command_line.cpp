#include "agents/run_command_line.hpp"

#include "agents/agent_manifest.hpp"

namespace brindlemoor::agents {
namespace {

constexpr std::string_view print_prefix = "--print=";

using Args = std::vector<std::string>;

// claude and grok: a known session is resumed or started under its id.
void add_session(Args& args, const AgentRunCommandOptions& options, bool resume) {
  if (options.session_id) {
    args.insert(args.end(), {resume ? "--resume" : "--session-id", *options.session_id});
  } else if (resume) {
    args.emplace_back("--continue");
  }
}

// omp and pi.
Args print_json_args(const std::string& prompt, const AgentRunCommandOptions& options, bool resume) {
  Args args{"--print", "--mode", "json"};
  if (options.state_folder) args.insert(args.end(), {"--session-dir", options.state_folder->string()});
  if (resume) args.emplace_back("--continue");
  args.push_back(prompt);
  return args;
}

// opencode and kilo.
Args run_json_args(const std::string& prompt, bool resume) {
  Args args{"run", "--format", "json"};
  if (resume) args.emplace_back("--continue");
  args.push_back(prompt);
  return args;
}

}  // namespace

std::vector<std::string> build_agent_run_cli_args(AgentKind kind, const std::string& prompt,
                                                  const AgentRunCommandOptions& options, bool resume, bool read_only,
                                                  bool full_access) {
  Args args;
  switch (kind) {
    case AgentKind::Codex:
      args.emplace_back("exec");
      if (read_only) args.insert(args.end(), {"--sandbox", "read-only"});
      if (resume) args.insert(args.end(), {"resume", "--last"});
      // A full-access run is given Codex's approval bypass by the launch
      // layer; Codex refuses any other approval flag beside it.
      args.insert(args.end(), {"--json", "-c",
                               std::string("sandbox_workspace_write.network_access=") +
                                   (full_access && !read_only ? "true" : "false")});
      args.push_back(prompt);
      return args;
    case AgentKind::Claude:
      args = {"-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages", "--permission-mode",
              read_only ? "plan" : "acceptEdits"};
      add_session(args, options, resume);
      args.push_back(prompt);
      return args;
    case AgentKind::Opencode:
    case AgentKind::Kilo:
      return run_json_args(prompt, resume);
    case AgentKind::Copilot:
      args = {"--prompt", prompt, "--output-format=json"};
      if (options.session_id) {
        args.insert(args.end(), {"--session-id", *options.session_id});
      } else if (resume) {
        args.emplace_back("--continue");
      }
      return args;
    case AgentKind::Goose:
      args = {"run", "--quiet", "--output-format", "stream-json"};
      if (options.session_id) args.insert(args.end(), {"--name", *options.session_id});
      if (resume) args.emplace_back("--resume");
      args.insert(args.end(), {"--text", prompt});
      return args;
    case AgentKind::Cline:
      args.emplace_back("--json");
      if (read_only) args.emplace_back("--plan");
      if (read_only || !full_access) args.insert(args.end(), {"--auto-approve", "false"});
      args.push_back(prompt);
      return args;
    case AgentKind::Amp:
      return {"--execute", prompt, "--stream-json"};
    case AgentKind::Cursor:
      args = {"-p", "--output-format", "stream-json"};
      if (resume) args.emplace_back("--continue");
      args.push_back(prompt);
      return args;
    case AgentKind::Droid:
      args = {"exec", "--output-format", "stream-json"};
      if (!read_only && !full_access) args.insert(args.end(), {"--auto", "low"});
      args.push_back(prompt);
      return args;
    case AgentKind::GrokBuild:
      args = {"--output-format", "streaming-json"};
      add_session(args, options, resume);
      args.insert(args.end(), {"-p", prompt});
      return args;
    case AgentKind::Antigravity:
      args = {std::string(print_prefix) + prompt, "--output-format", "stream-json"};
      if (read_only) args.insert(args.end(), {"--mode", "plan"});
      args.emplace_back(resume ? "--continue" : "--new-project");
      return args;
    case AgentKind::Omp:
    case AgentKind::Pi:
      return print_json_args(prompt, options, resume);
    case AgentKind::CommandCode:
      args = {"--print", "--output-format", "json", "--skip-onboarding"};
      if (resume) args.emplace_back("--continue");
      args.push_back(prompt);
      return args;
    case AgentKind::Gemini:
    case AgentKind::Aider:
    case AgentKind::DeepseekHarness:
      break;
  }
  return args;
}

std::pair<std::optional<std::string>, std::optional<std::string>> filter_model_and_effort(
    AgentKind kind, std::optional<std::string> model, std::optional<std::string> effort) {
  const auto capabilities = agent_adapter_capabilities(kind);
  if (!capabilities.model_selection) model.reset();
  if (!capabilities.effort_selection) effort.reset();
  return {std::move(model), std::move(effort)};
}

std::optional<std::string> qualify_model_with_provider(const std::optional<std::string>& model,
                                                       const AgentRunCommandOptions& options) {
  if (!model) return std::nullopt;
  if (model->find('/') != std::string::npos || !options.provider_id) return model;
  return *options.provider_id + "/" + *model;
}

std::optional<std::size_t> find_prompt_argument(std::span<const std::string> args, std::string_view prompt,
                                                AgentKind kind) {
  for (std::size_t index = args.size(); index-- > 0;) {
    const std::string_view argument = args[index];
    if (argument == prompt) return index;
    if (kind == AgentKind::Antigravity && argument.size() == prompt.size() + print_prefix.size() &&
        argument.starts_with(print_prefix) && argument.substr(print_prefix.size()) == prompt) {
      return index;
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> prompt_flag(AgentKind kind) {
  switch (kind) {
    case AgentKind::Copilot:
      return "--prompt";
    case AgentKind::Goose:
      return "--text";
    case AgentKind::Amp:
      return "--execute";
    default:
      return std::nullopt;
  }
}

std::optional<std::size_t> locate_prompt_argument(AgentKind kind, std::span<const std::string> args,
                                                  std::size_t prompt_index) {
  const auto flag = prompt_flag(kind);
  if (!flag) return prompt_index;
  if (prompt_index < 1 || prompt_index > args.size() || args[prompt_index - 1] != *flag) return std::nullopt;
  return prompt_index - 1;
}

}  // namespace brindlemoor::agents
