#pragma once
// The non-interactive command line with which an agent run starts each
// agent program: the prompt where the program expects it, structured output,
// continuing an earlier conversation, the read-only mode and how much the
// agent may do without asking. The program itself, the approval-bypass,
// model and effort arguments and the MCP configuration are added elsewhere.

#include "records/agent_kind.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlemoor::agents {

// What a run launch passes besides the kind and the prompt; every member is
// checked by the run command assembly before use.
struct AgentRunCommandOptions {
  std::optional<std::string> effort = std::nullopt;
  std::optional<std::string> model = std::nullopt;
  std::optional<std::string> provider_id = std::nullopt;
  std::optional<std::filesystem::path> state_folder = std::nullopt;  // omp and pi keep their sessions there
  std::optional<std::string> session_id = std::nullopt;              // the provider conversation to continue
};

// The run arguments of a runnable kind, by its manifest row; none for the
// kinds without an adapter.
std::vector<std::string> build_agent_run_cli_args(AgentKind kind, const std::string& prompt,
                                                  const AgentRunCommandOptions& options, bool resume, bool read_only,
                                                  bool full_access);

// The model and the effort the kind can take (its modelSelection and
// effortSelection capabilities); the others are dropped.
std::pair<std::optional<std::string>, std::optional<std::string>> filter_model_and_effort(
    AgentKind kind, std::optional<std::string> model, std::optional<std::string> effort);

// OpenCode's "provider/model": a model holding "/" already, or without a
// provider, stays as it is.
std::optional<std::string> qualify_model_with_provider(const std::optional<std::string>& model,
                                                       const AgentRunCommandOptions& options);

// The index of the last argument that is the prompt (for Antigravity also
// "--print=" and the prompt).
std::optional<std::size_t> find_prompt_argument(std::span<const std::string> args, std::string_view prompt,
                                                AgentKind kind);

// Where arguments may go in front of the prompt: before its flag for the
// kinds whose text is a flag's value (Copilot's "--prompt", Goose's "--text",
// Amp's "--execute", Grok's "-p"), which must stand right before it (none
// otherwise), else at the prompt itself.
std::optional<std::size_t> locate_prompt_argument(AgentKind kind, std::span<const std::string> args,
                                                  std::size_t prompt_index);

// The flag that must precede the prompt, for the kinds that have one.
std::optional<std::string_view> prompt_flag(AgentKind kind);

}  // namespace brindlemoor::agents
