#include "runs/launch/run_launch.hpp"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "agent_worktrees/run_worktree.hpp"
#include "agents/launch/launch_environment.hpp"
#include "agents/manifest/agent_manifest.hpp"
#include "agents/mcp/mcp_server_entry.hpp"
#include "agents/mcp/plugin_mcp_servers.hpp"
#include "capabilities/plugins/plugin_connection_checks.hpp"
#include "capabilities/store/capability_store.hpp"
#include "core/application_state.hpp"
#include "events/blackbox_recorder.hpp"
#include "git/worktrees/journalled_creation.hpp"
#include "platform/process/cancel_flag.hpp"
#include "platform/process/own_executable.hpp"
#include "runs/launch/agent_run_command.hpp"
#include "runs/launch/run_files.hpp"
#include "runs/launch/run_start_failure.hpp"
#include "runs/lifecycle/resume_prompt.hpp"
#include "runs/output/run_output_pump.hpp"
#include "runs/store/run_creation_checks.hpp"
#include "runs/store/run_status.hpp"
#include "runs/store/stored_runs.hpp"
#include "support/random/uuid.hpp"
#include "terminals/agent_sessions/session_resume.hpp"
#include "terminals/sessions/terminal_service.hpp"

namespace brindlemoor::runs {
namespace {

namespace fs = std::filesystem;
using agents::AgentKind;

std::unexpected<AgentLaunchError> fail(AgentLaunchError error) { return std::unexpected(error); }

fs::path worktrees_root(const core::ApplicationState& state) { return *state.data_dir / "worktrees"; }

// The browser tool server of the run, with the task's plug-in connections.
std::optional<agents::McpServerEntry> run_mcp_servers(const core::ApplicationState& state, const AgentTask& task,
                                                      const AgentRun& run, const fs::path& worktree,
                                                      const AgentLaunchOptions& options) {
  const auto program = platform::own_executable_path();
  if (!program) return std::nullopt;
  auto browser = agents::make_mcp_server_entry(*program, *state.data_dir / "browser-broker.json", run.id, worktree);
  if (!browser) return std::nullopt;
  // Connections that cannot be read are left out rather than keeping the agent from starting.
  auto connections = capabilities::selected_plugin_connections(*state.database, "task", task.id);
  const std::vector<agents::PluginConnection> none;
  return agents::build_agent_mcp_servers(std::move(*browser), connections ? *connections : none, options.plugin_flag,
                                         options.full_access, capabilities::plugin_connection_checks(*state.data_dir));
}

bool takes_resume_prompt(AgentKind kind) { return agents::agent_adapter_manifest_entry(kind).launch.resumes_by_prompt; }

// One launch under way: what it has created so far, which a failure report
// takes back.
class Launch {
 public:
  Launch(const core::ApplicationState& state, const AgentTask& task, const AgentRun& run,
         const workspaces::WorkspaceSummary& workspace, const AgentLaunchOptions& options)
      : state_(state), task_(task), run_(run), workspace_folder_(workspace.path), options_(options) {
    cleanup_.fresh_start = !options.resume;
  }

  std::expected<void, AgentLaunchError> run(std::string_view prompt) {
    if (run_.worktree_path.empty()) {
      if (auto prepared = prepare_worktree(); !prepared) return prepared;
    } else {
      worktree_ = run_.worktree_path;
    }
    if (auto written = write_design_context(); !written) return written;
    auto entry = run_mcp_servers(state_, task_, run_, worktree_, options_);

    const fs::path session_folder = agent_session_folder(*state_.data_dir, run_.id);
    std::error_code error;
    fs::create_directories(session_folder, error);
    if (error) return report(start_failure::storage_write, AgentLaunchError::storage_failed);
    std::optional<RunOutputFiles> output_files;
    const auto preparation = agents::agent_adapter_manifest_entry(run_.agent).launch.run_preparation;
    if (preparation == agents::RunPreparation::output_schema) {
      auto files = write_run_output_schema(options_.output_schema, session_folder);
      if (!files) {
        return report(start_failure::storage_write, files.error() == run_command_invalid
                                                        ? AgentLaunchError::invalid_request
                                                        : AgentLaunchError::storage_failed);
      }
      output_files = std::move(*files);
    }

    bool resume = options_.resume;
    std::string session_id;
    std::string agent_prompt;
    if (resume && provider_could_not_resume()) {
      session_id = support::new_uuid_text();
      if (!write_provider_session_id(session_folder, session_id)) {
        return report(start_failure::storage_write, AgentLaunchError::storage_failed);
      }
      resume = false;
      agent_prompt = build_resume_prompt(task_.prompt, run_.events, prompt);
    } else {
      session_id = read_provider_session_id(session_folder).value_or(run_.id);
      agent_prompt = resume && takes_resume_prompt(run_.agent) ? build_resume_prompt(task_.prompt, run_.events, prompt)
                                                               : std::string(prompt);
    }

    const auto environment = agents::capture_launch_environment();
    if (!entry) return report(start_failure::invalid_command, AgentLaunchError::invalid_request);
    const agents::AgentRunCommandOptions command_options{.effort = run_.effort,
                                                         .model = run_.model,
                                                         .provider_id = run_.provider_id,
                                                         .state_folder = session_folder,
                                                         .session_id = session_id};
    auto command = build_agent_run_command(run_.agent, agent_prompt, command_options, resume, options_.read_only,
                                           options_.full_access, environment, *entry, output_files);
    if (!command) {
      return (command.error() & 1U) == 0
                 ? report(start_failure::invalid_command, AgentLaunchError::invalid_request)
                 : report(start_failure::missing_executable, AgentLaunchError::agent_unavailable);
    }
    if (preparation == agents::RunPreparation::isolated_opencode &&
        prepare_opencode_run_environment(command->environment, *state_.data_dir, run_.id, environment.variables) != 2) {
      return report(start_failure::opencode_isolation, AgentLaunchError::process_failed);
    }
    auto started = start(std::move(*command));
    // The run is under way in its worktree: its row alone names it now.
    if (started && cleanup_.worktree) cleanup_.worktree->settle();
    return started;
  }

 private:
  std::expected<void, AgentLaunchError> prepare_worktree() {
    auto plan = resolve_run_worktree_path(task_.workspace_id, task_.id, agent_folder_name(run_.agent), *state_.data_dir,
                                          run_.id);
    if (!plan) return std::unexpected(plan.error());
    const platform::CancelFlag never_raised;
    // Until the agent runs a failure takes back what the journal's notes show
    // was made; so does the next start after a kill, unless the run's row
    // names the worktree by then.
    std::optional<git::JournalledCreation> journal;
    auto created =
        create_run_worktree_at_head(workspace_folder_, worktrees_root(state_), *plan, never_raised,
                                    git::journal_worktree_into(journal, *state_.database, run_creation_checks(),
                                                               storage::CreationKind::run_worktree, run_.id,
                                                               workspace_folder_, worktrees_root(state_)));
    if (!created) {
      git::undo_journalled(journal, never_raised);
      return fail(AgentLaunchError::worktree_failed);
    }
    const auto marked = mark_agent_run_preparing(*state_.database, run_.id, created->branch, created->path.string(),
                                                 created->base_commit);
    if (!marked || !*marked) {
      // Whether the row refused the change or could not be written, no run
      // names this worktree: the journal's undo takes it and its branch back.
      git::undo_journalled(journal, never_raised);
      if (marked) static_cast<void>(finish_agent_run(*state_.database, run_.id, AgentRunStatus::Failed, std::nullopt));
      return fail(AgentLaunchError::storage_failed);
    }
    // Held until the agent runs: a launch that fails before then has the
    // journal take its worktree and branch back, and nothing else does.
    if (journal) cleanup_.worktree.emplace(std::move(*journal));
    // The task is shown at work from the first step of its run on; a roll-up
    // that fails is made again by the run's next step.
    static_cast<void>(update_task_status_from_runs(*state_.database, task_.id));
    worktree_ = created->path;
    return {};
  }

  std::expected<void, AgentLaunchError> write_design_context() {
    if (!options_.design_context_image) return {};
    if (options_.design_context_image->empty()) {
      return report(start_failure::design_context, AgentLaunchError::invalid_request);
    }
    auto written = write_design_context_image(worktree_, *options_.design_context_image);
    if (!written) return report(start_failure::design_context, AgentLaunchError::process_failed);
    cleanup_.design_context_image = std::move(*written);
    return {};
  }

  // The run's last output says that the agent could not continue its session.
  bool provider_could_not_resume() const {
    if (run_.status != AgentRunStatus::Failed && run_.status != AgentRunStatus::Hibernated) return false;
    return terminals::output_reports_resume_failure(recent_run_output_text(run_.output, resume_check_chunks));
  }

  std::expected<void, AgentLaunchError> start(AgentRunCommand command) {
    auto request = build_agent_run_terminal_request(run_, worktree_, std::move(command), options_.full_access);
    // An agent may have ended already (a missing key, a refused flag): it
    // started all the same, and its run ends through the pump like any other.
    auto started = terminals::start_agent_run_terminal(state_, std::move(request));
    // The exit's stop takes every terminal and starts none: the agent is not to blame.
    if ((!started || !*started) && state_.terminals->shutting_down()) {
      return report(start_failure::application_stop, AgentLaunchError::stopped);
    }
    if (!started) {
      return report(agent_run_terminal_failure_kind(started.error().code), AgentLaunchError::process_failed);
    }
    const auto& launched = *started;
    if (!launched) return report(start_failure::missing_pid, AgentLaunchError::process_failed);
    terminal_instance_ = launched->instance;
    const auto running = mark_agent_run_running(*state_.database, run_.id, launched->pid);
    if (!running) return report(start_failure::storage_write, AgentLaunchError::storage_failed);
    if (!*running) return report(start_failure::transition_rejected, AgentLaunchError::storage_failed);
    // A resumed run reopens a task that its end had rolled up as finished.
    static_cast<void>(update_task_status_from_runs(*state_.database, task_.id));

    if (const auto context = load_task_with_team_context(state_, task_.id, run_.id)) {
      events::record_blackbox_event_three_fields(
          *state_.database, *context, "agent.run.started", "orchestrator", "Agent run started",
          {"status", agent_run_status_name(AgentRunStatus::Running)},
          {"agent", std::string(agents::agent_kind_id(run_.agent))},
          {"model", run_.model ? nlohmann::json(*run_.model) : nlohmann::json(nullptr)});
    }
    return supervise();
  }

  std::expected<void, AgentLaunchError> supervise() {
    try {
      start_agent_run_output_pump(AgentRunPumpContext{.run_id = run_.id,
                                                      .task_id = task_.id,
                                                      .temporary_file = cleanup_.design_context_image,
                                                      .services = state_,
                                                      .terminal_instance = terminal_instance_});
    } catch (const std::system_error&) {
      // No thread could be made; the agent must not run unwatched.
      return report(start_failure::monitor_start, AgentLaunchError::process_failed);
    }
    return {};
  }

  std::unexpected<AgentLaunchError> report(const AgentRunStartFailureKind& failure, AgentLaunchError error) {
    fail_agent_run_start(state_, task_.id, run_, failure, std::move(cleanup_));
    return fail(error);
  }

  std::optional<support::Uuid> terminal_instance_;
  const core::ApplicationState& state_;
  const AgentTask& task_;
  const AgentRun& run_;
  fs::path workspace_folder_;
  const AgentLaunchOptions& options_;
  fs::path worktree_;
  RunStartCleanup cleanup_;
};

}  // namespace

std::expected<void, AgentLaunchError> prepare_and_launch_agent_run(const core::ApplicationState& state,
                                                                   const AgentTask& task, const AgentRun& run,
                                                                   const workspaces::WorkspaceSummary& workspace,
                                                                   std::string_view prompt,
                                                                   const AgentLaunchOptions& options) {
  if (run.task_id != task.id || task.workspace_id != workspace.id) return fail(AgentLaunchError::invalid_request);
  if (!state.database || !state.data_dir || !state.terminals) return fail(AgentLaunchError::process_failed);
  return Launch(state, task, run, workspace, options).run(prompt);
}

}  // namespace brindlemoor::runs
