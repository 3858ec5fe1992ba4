#include "runs/launch/agent_run_command.hpp"

#include "agent_worktrees/agent_command_checks.hpp"
#include "agents/launch/launch_text.hpp"
#include "agents/launch/user_text.hpp"
#include "agents/manifest/agent_manifest.hpp"
#include "agents/mcp/mcp_config_arguments.hpp"
#include "agents/mcp/workspace_mcp_files.hpp"
#include "agents/models/model_ids.hpp"
#include "platform/file_bytes.hpp"
#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"
#include "terminals/launch/agent_terminal_launch.hpp"
#include "terminals/launch/profile_launch.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace brindlemoor::runs {
namespace {

using agents::AgentKind;
using agents::McpDelivery;

constexpr std::size_t max_provider_bytes = 120;
constexpr std::size_t max_auth_content_bytes = 32768;
constexpr std::size_t max_schema_bytes = 65536;
constexpr std::string_view schema_file_name = "brindlemoor-output-schema.json";
constexpr std::string_view final_output_file_name = "brindlemoor-final-output.json";

std::unexpected<std::uint8_t> fail(std::uint8_t code) { return std::unexpected(code); }

bool is_ascii_alphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// 1 to `limit` bytes, each alphanumeric or one of `extra`.
bool is_word(std::string_view text, std::size_t limit, std::string_view extra) {
  return !text.empty() && text.size() <= limit && std::ranges::all_of(text, [&](char c) {
    return is_ascii_alphanumeric(c) || extra.find(c) != std::string_view::npos;
  });
}

bool options_are_valid(const agents::AgentRunCommandOptions& options) {
  if (options.effort && !agents::is_agent_effort(*options.effort)) return false;
  if (options.model &&
      (!agents::is_agent_model(*options.model) || agents::bytes_have_forbidden_characters(*options.model))) {
    return false;
  }
  if (options.provider_id && !is_word(*options.provider_id, max_provider_bytes, "._-")) return false;
  if (options.state_folder && (!options.state_folder->is_absolute() ||
                               agents::bytes_have_forbidden_characters(options.state_folder->native()))) {
    return false;
  }
  return !options.session_id || terminals::is_valid_agent_session_id(*options.session_id);
}

std::expected<void, std::uint8_t> merge_mcp_environment(const agents::McpServerEntry& entry,
                                                        std::map<std::string, std::string>& environment) {
  auto variables = agents::build_mcp_server_environment(entry);
  if (!variables) return fail(run_command_invalid);
  for (auto& [name, value] : *variables) environment[name] = std::move(value);
  return {};
}

// The MCP configuration around the prompt at `prompt_index`, by the way the
// kind reads it, never between a prompt flag and the prompt; the prompt's
// index after it.
std::expected<std::size_t, std::uint8_t> add_run_mcp_configuration(
    AgentKind kind, AgentRunCommand& command, std::size_t prompt_index, const agents::McpServerEntry& entry,
    const agents::LaunchEnvironment& launch_environment) {
  auto& args = command.arguments;
  const auto at = [&](std::size_t index) { return args.begin() + static_cast<std::ptrdiff_t>(index); };
  switch (agents::mcp_delivery(kind)) {
    case McpDelivery::configuration_files: {
      const auto front = agents::locate_prompt_argument(kind, args, prompt_index);
      if (!front) return fail(run_command_invalid);
      auto files = agents::write_agent_mcp_config_files(kind, entry);
      if (!files) return fail(static_cast<std::uint8_t>(files.error()));
      // Returning a failure from here on drops the guard, which puts the files back.
      args.insert(at(*front), files->arguments.begin(), files->arguments.end());
      if (auto merged = merge_mcp_environment(entry, command.environment); !merged) {
        return std::unexpected(merged.error());
      }
      if (files->guard.holds_files()) command.config_guard = std::move(files->guard);
      return prompt_index + files->arguments.size();
    }
    case McpDelivery::inline_arguments: {
      const auto flag = agents::locate_prompt_argument(kind, args, prompt_index);
      if (!flag) return fail(run_command_invalid);
      auto extra = agents::build_inline_mcp_arguments(kind, entry);
      if (!extra) return fail(static_cast<std::uint8_t>(extra.error()));
      args.insert(at(*flag), extra->begin(), extra->end());
      if (auto merged = merge_mcp_environment(entry, command.environment); !merged) {
        return std::unexpected(merged.error());
      }
      return prompt_index + extra->size();
    }
    case McpDelivery::arguments_and_environment: {
      std::string prompt = std::move(args[prompt_index]);
      args.erase(at(prompt_index));
      const std::size_t kept = args.size();
      auto added = agents::add_mcp_config_arguments(kind, args, command.environment, entry,
                                                    launch_environment.variables, std::move(prompt));
      if (!added) return fail(static_cast<std::uint8_t>(added.error()));
      // Claude takes the prompt in front of its servers, every other kind last.
      const auto form = agents::agent_adapter_manifest_entry(kind).launch.mcp;
      return form == agents::McpForm::claude_config_argument ? kept : args.size() - 1;
    }
    case McpDelivery::unsupported:
      break;
  }
  return fail(run_command_unstartable);
}

const std::string* variable(const std::map<std::string, std::string>& environment, const std::string& name) {
  const auto found = environment.find(name);
  return found == environment.end() ? nullptr : &found->second;
}

const agents::AgentDataFacts& opencode_data() {
  return agents::agent_adapter_manifest_entry(AgentKind::Opencode).launch.data;
}

// The user's OpenCode sign-in: its variable, or its file in OpenCode's folder
// in the user's data folder. 0 and 1 as prepare_opencode_run_environment
// gives them.
std::expected<std::optional<std::string>, std::uint8_t> find_opencode_auth_content(
    const std::map<std::string, std::string>& process_environment) {
  const auto& facts = opencode_data();
  if (const auto* content = variable(process_environment, std::string(facts.sign_in_variable))) {
    if (!is_valid_opencode_auth_content(*content)) return fail(0);
    return *content;
  }
  std::filesystem::path base;
  if (const auto* data = variable(process_environment, "XDG_DATA_HOME"); data && !data->empty()) {
    base = *data;
  } else if (const auto* home = variable(process_environment, "HOME")) {
    base = std::filesystem::path(*home) / ".local" / "share";
  } else if (const auto* profile = variable(process_environment, "USERPROFILE")) {
    base = std::filesystem::path(*profile) / ".local" / "share";
  } else {
    return std::optional<std::string>();
  }
  if (!base.is_absolute()) return fail(0);
  const auto file = base / facts.folder / facts.sign_in_file;
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return fail(1);
  }
  if (!S_ISREG(info.st_mode) || info.st_size < 1 || static_cast<std::size_t>(info.st_size) > max_auth_content_bytes) {
    return fail(0);
  }
  auto content = platform::read_file_bytes(file);
  if (!content) return fail(1);
  if (!is_valid_opencode_auth_content(*content)) return fail(0);
  return std::move(*content);
}

// Whether `path` is free for a file of ours: missing, or an ordinary file.
// Folders and links are never written through or removed.
enum class Spot { missing, file, refused };
Spot inspect_spot(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? Spot::missing : Spot::refused;
  return S_ISREG(info.st_mode) ? Spot::file : Spot::refused;
}

bool write_file(const std::filesystem::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool written = true;
  while (!text.empty()) {
    const ssize_t count = ::write(fd, text.data(), text.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      written = false;
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(count));
  }
  return ::close(fd) == 0 && written;
}

bool has_line_break_or_nul(std::string_view text) {
  return text.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
}

// The schema and final-output arguments right before the prompt at
// `prompt_index`, when every text can travel as an argument; the prompt's
// index after them.
std::size_t add_output_schema_arguments(std::vector<std::string>& arguments, std::size_t prompt_index,
                                        const RunOutputFiles& files) {
  std::vector<std::string> extra{"--output-schema", files.schema.string(), "--output-last-message",
                                 files.final_output.string()};
  if (std::ranges::any_of(extra, has_line_break_or_nul)) return prompt_index;
  arguments.insert(arguments.begin() + static_cast<std::ptrdiff_t>(prompt_index), extra.begin(), extra.end());
  return prompt_index + extra.size();
}

}  // namespace

bool is_valid_opencode_auth_content(std::string_view text) {
  if (text.empty() || text.size() > max_auth_content_bytes || !agents::text_has_no_nul(text)) return false;
  return nlohmann::json::parse(text, nullptr, false).is_object();
}

std::optional<std::string> path_to_env_value(std::filesystem::path path) { return agents::path_text(path); }

std::expected<AgentRunCommand, std::uint8_t> build_agent_run_command(
    AgentKind kind, const std::string& prompt, const agents::AgentRunCommandOptions& options, bool resume,
    bool read_only, bool full_access, const agents::LaunchEnvironment& launch_environment,
    const agents::McpServerEntry& entry, const std::optional<RunOutputFiles>& output_files) {
  if (prompt.size() > max_agent_text_bytes || !validate_agent_text(prompt, 3)) return fail(run_command_invalid);
  if (!agents::check_user_text(kind, prompt)) return fail(run_command_invalid);
  if (!options_are_valid(options)) return fail(run_command_invalid);
  const auto& row = agents::agent_adapter_manifest_entry(kind);
  if (row.launch.run_arguments == nullptr) return fail(run_command_unstartable);

  auto [model, effort] = agents::filter_model_and_effort(kind, options.model, options.effort);
  if (row.launch.provider_qualified_model) model = agents::qualify_model_with_provider(model, options);
  const auto run_args = agents::build_agent_run_cli_args(kind, prompt, options, resume, read_only, full_access);

  terminals::ProfileLaunchSpec spec;
  spec.kind = terminals::agent_profile_kind(kind);
  spec.id = std::string(agents::agent_kind_id(kind));
  spec.command = std::string(row.program_name);
  spec.args = run_args;
  spec.model = std::move(model);
  spec.effort = std::move(effort);
  spec.full_access = full_access && !read_only;
  terminals::LaunchHostContext host;
  host.search_folders = launch_environment.path_directories;
  host.command_interpreter_path = launch_environment.command_interpreter;
  host.environment = launch_environment.variables;
  const terminals::AgentAvailability available{kind, true, std::nullopt};
  auto launch = terminals::build_profile_launch_command(spec, {&available, 1}, host);
  if (!launch) {
    return fail(launch.error() >= terminals::ProfileLaunchError::agent_unavailable ? run_command_unstartable
                                                                                   : run_command_invalid);
  }

  AgentRunCommand command{std::move(launch->program), std::move(launch->args), std::move(launch->environment), {}};
  terminals::set_colour_terminal_environment(command.environment);
  if (row.launch.run_preparation == agents::RunPreparation::isolated_opencode) {
    command.environment[std::string(row.launch.data.update_switch)] = "1";
  }

  if (!agents::validate_mcp_server_entry(entry)) return fail(run_command_invalid);
  // The launch only adds behind the run arguments, so the prompt stands where they put it.
  const auto prompt_index = agents::find_prompt_argument(run_args, prompt, kind);
  if (!prompt_index) return fail(run_command_invalid);
  auto placed = add_run_mcp_configuration(kind, command, *prompt_index, entry, launch_environment);
  if (!placed) return std::unexpected(placed.error());
  if (output_files) placed = add_output_schema_arguments(command.arguments, *placed, *output_files);
  agents::hand_over_user_text(kind, command.arguments, *placed);
  return command;
}

std::uint8_t prepare_opencode_run_environment(std::map<std::string, std::string>& environment,
                                              const std::filesystem::path& data_folder, std::string_view run_id,
                                              const std::map<std::string, std::string>& process_environment) {
  std::error_code error;
  if (!data_folder.is_absolute() || !std::filesystem::is_directory(data_folder, error)) return 0;
  if (!support::is_uuid_v4(run_id)) return 0;
  auto auth = find_opencode_auth_content(process_environment);
  if (!auth) return auth.error();

  const auto isolation = data_folder / "opencode-runs" / std::string(run_id);
  const std::pair<std::string_view, std::string_view> folders[] = {
      {"data", "XDG_DATA_HOME"}, {"state", "XDG_STATE_HOME"}, {"cache", "XDG_CACHE_HOME"}};
  for (const auto& [folder, name] : folders) {
    std::filesystem::create_directories(isolation / folder, error);
    if (error) return 1;
  }
  for (const auto& [folder, name] : folders) {
    auto text = path_to_env_value(isolation / folder);
    if (!text) return 0;
    environment[std::string(name)] = std::move(*text);
  }
  if (*auth) environment[std::string(opencode_data().sign_in_variable)] = std::move(**auth);
  return 2;
}

std::expected<std::optional<RunOutputFiles>, std::uint8_t> write_run_output_schema(
    const std::optional<nlohmann::json>& schema, const std::filesystem::path& session_folder) {
  if (!schema) return std::optional<RunOutputFiles>();
  if (!schema->is_object()) return fail(run_command_invalid);
  const std::string text = schema->dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  if (text.empty() || text.size() > max_schema_bytes) return fail(run_command_invalid);

  RunOutputFiles files{session_folder / final_output_file_name, session_folder / schema_file_name};
  if (inspect_spot(files.schema) == Spot::refused || !write_file(files.schema, text)) return fail(run_files_failed);
  switch (inspect_spot(files.final_output)) {
    case Spot::missing:
      break;
    case Spot::file:
      // A result of an earlier attempt must never be read as this run's.
      if (::unlink(files.final_output.c_str()) != 0) return fail(run_files_failed);
      break;
    case Spot::refused:
      return fail(run_files_failed);
  }
  return files;
}

terminals::TerminalLaunchRequest build_agent_run_terminal_request(const AgentRun& run,
                                                                  const std::filesystem::path& worktree,
                                                                  AgentRunCommand command, bool full_access) {
  terminals::TerminalLaunchRequest request;
  request.terminal_id = run.id;
  request.tab_id = run.id;
  request.workspace_id = "agent-run:" + run.id;
  request.name = std::string(agents::agent_kind_label(run.agent)) + " agent run";
  request.kind = std::string(agents::agent_kind_id(run.agent));
  request.profile_id = "agent-run-" + run.id;
  request.program = command.program.string();
  request.args = std::move(command.arguments);
  request.working_folder = worktree;
  request.effort = run.effort;
  request.model = run.model;
  request.permission_mode = full_access ? "yolo" : "standard";
  request.environment = std::move(command.environment);
  if (command.config_guard) {
    request.config_guard = std::make_shared<const agents::ConfigFileGuard>(std::move(*command.config_guard));
  }
  request.cols = 500;
  request.title_mode = 2;
  request.rows = 200;
  // The run's pump stores every byte the agent prints, not just what the screen keeps.
  request.output_followed = true;
  return request;
}

AgentRunStartFailureKind agent_run_terminal_failure_kind(std::string_view terminal_error_code) {
  if (terminal_error_code == "INVALID_TERMINAL_REQUEST") return {"terminal-start", "invalid-request"};
  if (terminal_error_code == "TERMINAL_NOT_FOUND") return {"terminal-start", "unavailable"};
  return {"terminal-start", "operation-failed"};
}

}  // namespace brindlemoor::runs
