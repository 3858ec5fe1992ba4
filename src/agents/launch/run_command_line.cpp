#include "agents/launch/run_command_line.hpp"

#include "agents/manifest/agent_manifest.hpp"

namespace brindlemoor::agents {

std::vector<std::string> build_agent_run_cli_args(AgentKind kind, const std::string& prompt,
                                                  const AgentRunCommandOptions& options, bool resume, bool read_only,
                                                  bool full_access) {
  const auto build = agent_adapter_manifest_entry(kind).launch.run_arguments;
  if (build == nullptr) return {};
  return build(prompt, options, resume, read_only, full_access);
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
  const std::string_view prefix = agent_adapter_manifest_entry(kind).launch.prompt_prefix;
  for (std::size_t index = args.size(); index-- > 0;) {
    const std::string_view argument = args[index];
    if (argument == prompt) return index;
    if (!prefix.empty() && argument.size() == prompt.size() + prefix.size() && argument.starts_with(prefix) &&
        argument.substr(prefix.size()) == prompt) {
      return index;
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> prompt_flag(AgentKind kind) {
  const std::string_view flag = agent_adapter_manifest_entry(kind).launch.prompt_flag;
  if (flag.empty()) return std::nullopt;
  return flag;
}

std::optional<std::size_t> locate_prompt_argument(AgentKind kind, std::span<const std::string> args,
                                                  std::size_t prompt_index) {
  const auto flag = prompt_flag(kind);
  if (!flag) return prompt_index;
  if (prompt_index < 1 || prompt_index > args.size() || args[prompt_index - 1] != *flag) return std::nullopt;
  return prompt_index - 1;
}

}  // namespace brindlemoor::agents
