#include "runs/launch/task_start.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "agent_worktrees/agent_command_checks.hpp"
#include "agents/launch/user_text.hpp"
#include "agents/manifest/agent_manifest.hpp"
#include "agents/models/model_ids.hpp"
#include "capabilities/skills/skill_block.hpp"
#include "capabilities/store/capability_store.hpp"
#include "events/blackbox_recorder.hpp"
#include "runs/launch/browser_context_prompt.hpp"
#include "runs/store/run_lookup.hpp"
#include "runs/store/run_status.hpp"
#include "runs/store/stored_runs.hpp"
#include "support/text/utf8.hpp"
#include "terminals/sessions/terminal_service.hpp"

namespace brindlemoor::runs {
namespace {

using agents::AgentKind;

constexpr std::size_t max_agents = 9;
constexpr std::size_t max_configurations = 9;
constexpr std::size_t max_capability_ids = 64;
constexpr std::size_t task_provider_bytes = 120;
constexpr std::string_view no_commits = "No commits";

std::unexpected<ipc::CommandError> refuse() { return std::unexpected(errors::agent_request_invalid()); }

bool cannot_run_tasks(AgentKind kind) {
  return agents::agent_adapter_manifest_entry(kind).launch.run_arguments == nullptr;
}

bool configuration_is_valid(const AgentConfigurationRequest& configuration) {
  if (cannot_run_tasks(configuration.agent)) return false;
  const auto capabilities = agents::agent_adapter_capabilities(configuration.agent);
  if (configuration.model && !capabilities.model_selection) return false;
  if (configuration.effort && !capabilities.effort_selection) return false;
  if (configuration.effort && !agents::is_agent_effort(*configuration.effort)) return false;
  if (configuration.model && !agents::is_agent_model(*configuration.model)) return false;
  if (const auto& provider = configuration.provider_id) {
    if (provider->empty() || provider->size() > task_provider_bytes ||
        support::trim_white_space(*provider).size() != provider->size()) {
      return false;
    }
  }
  return true;
}

// Steps that need no stored state: the text, the counts and the configurations.
bool request_is_valid(const CreateTaskRequest& request) {
  if (!validate_agent_text(request.prompt, 3)) return false;
  if (request.agents.empty() || request.agents.size() > max_agents ||
      request.configurations.size() > max_configurations || request.skill_ids.size() > max_capability_ids ||
      request.plugin_ids.size() > max_capability_ids) {
    return false;
  }
  if (!std::ranges::all_of(request.configurations, configuration_is_valid)) return false;
  const bool yolo = request.permission_mode == workspaces::AgentPermissionMode::yolo;
  return !yolo || std::ranges::none_of(request.agents, [](AgentKind kind) {
    return agents::agent_adapter_manifest_entry(kind).approval_bypass == agents::ApprovalBypassStyle::unsupported;
  });
}

// The prompt with the skill blocks of the chosen enabled skills, in the
// stored order, as long as the whole stays within the text limit.
std::expected<std::string, ipc::CommandError> add_skill_blocks(std::string prompt,
                                                               const std::vector<capabilities::Skill>& skills,
                                                               const std::vector<std::string>& chosen) {
  for (const auto& skill : skills) {
    if (!skill.enabled || std::ranges::find(chosen, skill.id) == chosen.end()) continue;
    const std::string block = capabilities::skill_block_text(skill.slug, skill.version, skill.skill_markdown);
    if (prompt.size() + block.size() > max_agent_text_bytes) return refuse();
    prompt += block;
  }
  return prompt;
}

// The configuration of the `index`-th agent: the same-numbered configuration
// of its kind, else the kind's first, else none.
const AgentConfigurationRequest* configuration_for(const CreateTaskRequest& request, std::size_t index) {
  const AgentKind kind = request.agents[index];
  const auto same_before = static_cast<std::size_t>(
      std::count(request.agents.begin(), request.agents.begin() + static_cast<std::ptrdiff_t>(index), kind));
  const AgentConfigurationRequest* first = nullptr;
  std::size_t seen = 0;
  for (const auto& configuration : request.configurations) {
    if (configuration.agent != kind) continue;
    if (seen++ == same_before) return &configuration;
    if (first == nullptr) first = &configuration;
  }
  return first;
}

// A failure to store the task, its bindings or its runs: when the workspace
// went since it was looked up, that is what the user is told, not the
// store's failure it caused.
ipc::CommandError task_store_error(storage::DatabaseHandle& database, std::string_view workspace_id,
                                   const storage::StorageError& error) {
  if (error.kind != storage::StorageErrorKind::Busy) {
    auto workspace = resolve_agent_workspace(database, workspace_id);
    if (!workspace && workspace.error() == errors::agent_record_not_found()) return std::move(workspace.error());
  }
  return agent_storage_error_to_command_error(error);
}

// Cancels the task and stops every run's terminal after a failed launch.
void abandon_task(const core::ApplicationState& state, const AgentTask& task, const std::vector<AgentRun>& runs) {
  static_cast<void>(cancel_task_runs(*state.database, task.id));
  terminals::stop_terminals(state, agent_run_ids(runs));
}

}  // namespace

ipc::CommandError agent_launch_error(AgentLaunchError error) {
  switch (error) {
    case AgentLaunchError::invalid_request:
      return errors::agent_request_invalid();
    case AgentLaunchError::agent_unavailable:
      return errors::agent_unavailable();
    case AgentLaunchError::worktree_failed:
      return {"WORKTREE_FAILED", "The isolated agent worktree could not be prepared."};
    case AgentLaunchError::process_failed:
      return {"PROCESS_FAILED", "The coding agent process could not be started."};
    case AgentLaunchError::stopped:
      return {std::string(ipc::codes::cancelled), "The agent was not started because the application is stopping."};
    case AgentLaunchError::storage_failed:
      break;
  }
  return errors::agent_storage_failed();
}

std::expected<void, ipc::CommandError> check_agent_prompt(AgentKind kind, std::string_view prompt) {
  auto taken = agents::check_user_text(kind, prompt);
  if (!taken) return std::unexpected(ipc::CommandError{"INVALID_ARGUMENT", std::move(taken.error())});
  return {};
}

std::expected<StartedTask, ipc::CommandError> start_agent_task(const core::ApplicationState& state,
                                                              const CreateTaskRequest& request, bool plugin_flag) {
  if (!state.database || !state.terminals) return std::unexpected(errors::agent_operation_failed());
  auto& database = *state.database;
  if (!request_is_valid(request)) return refuse();
  auto workspace = resolve_agent_workspace(database, request.workspace_id);
  if (!workspace) return std::unexpected(std::move(workspace.error()));
  std::error_code error;
  if (!workspace->is_git_repository || workspace->head_commit == no_commits ||
      !std::filesystem::is_directory(workspace->path, error)) {
    return std::unexpected(errors::agent_invalid_state());
  }
  auto image = decode_browser_context_image(request.browser_context);
  if (!image) return std::unexpected(std::move(image.error()));
  auto agent_prompt = compose_browser_context_prompt(request.prompt, image->has_value());
  if (!agent_prompt) return std::unexpected(std::move(agent_prompt.error()));

  const std::string trimmed_prompt(support::trim_white_space(request.prompt));
  auto skills = capabilities::list_skills(database);
  if (!skills) return std::unexpected(agent_storage_error_to_command_error(skills.error()));
  auto connections = capabilities::list_plugin_connections(database);
  if (!connections) return std::unexpected(agent_storage_error_to_command_error(connections.error()));
  const auto stored = [](const auto& records, const std::string& id) {
    return std::ranges::any_of(records, [&](const auto& record) { return record.id == id; });
  };
  if (!std::ranges::all_of(request.skill_ids, [&](const auto& id) { return stored(*skills, id); }) ||
      !std::ranges::all_of(request.plugin_ids, [&](const auto& id) { return stored(*connections, id); })) {
    return refuse();
  }
  auto full_prompt = add_skill_blocks(std::move(*agent_prompt), *skills, request.skill_ids);
  if (!full_prompt) return std::unexpected(std::move(full_prompt.error()));
  const std::string launch_prompt(support::trim_white_space(*full_prompt));
  for (const AgentKind kind : request.agents) {
    if (auto taken = check_agent_prompt(kind, launch_prompt); !taken) return std::unexpected(std::move(taken.error()));
  }

  auto task = insert_task(database, workspace->id, std::nullopt, trimmed_prompt);
  if (!task) return std::unexpected(task_store_error(database, workspace->id, task.error()));
  if (auto bound =
          capabilities::replace_capability_bindings(database, "task", task->id, request.skill_ids, request.plugin_ids);
      !bound) {
    return std::unexpected(task_store_error(database, workspace->id, bound.error()));
  }
  std::vector<AgentRun> runs;
  for (std::size_t index = 0; index < request.agents.size(); ++index) {
    const auto* configuration = configuration_for(request, index);
    const auto text = [&](const std::optional<std::string> AgentConfigurationRequest::*member) {
      return configuration && configuration->*member ? std::optional<std::string_view>(*(configuration->*member))
                                                     : std::nullopt;
    };
    auto run =
        insert_agent_run(database, task->id, request.agents[index], text(&AgentConfigurationRequest::model),
                         text(&AgentConfigurationRequest::provider_id), text(&AgentConfigurationRequest::effort));
    if (!run) return std::unexpected(task_store_error(database, workspace->id, run.error()));
    runs.push_back(std::move(*run));
  }
  if (const auto context = load_task_with_team_context(state, task->id, std::nullopt)) {
    events::record_blackbox_event_three_fields(
        database, *context, "task.created", "orchestrator", "Agent task created", {"prompt", trimmed_prompt},
        {"status", task_status_text(TaskStatus::Queued)}, {"agentCount", request.agents.size()});
  }

  AgentLaunchOptions options;
  options.design_context_image = std::move(*image);
  options.full_access = request.permission_mode == workspaces::AgentPermissionMode::yolo;
  options.plugin_flag = plugin_flag;
  for (const auto& run : runs) {
    if (auto launched = prepare_and_launch_agent_run(state, *task, run, *workspace, launch_prompt, options);
        !launched) {
      abandon_task(state, *task, runs);
      return std::unexpected(agent_launch_error(launched.error()));
    }
  }
  auto snapshot = load_agent_snapshot_response(state, workspace->id);
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  return StartedTask{task->id, std::move(*snapshot)};
}

}  // namespace brindlemoor::runs
