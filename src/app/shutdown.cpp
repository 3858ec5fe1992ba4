// The run-event callback's two branches: what must rest when exit is asked
// for, and the stopping of every long-lived service, in a fixed order, on exit.
// Each subsystem adds its step here at its place in that order.

#include "app/desktop_application.hpp"
#include "browser/browser_manager.hpp"
#include "browser/preview_lifecycle.hpp"
#include "companion/companion_service.hpp"
#include "core/integration_services.hpp"
#include "files/search_sessions.hpp"
#include "files/watcher.hpp"
#include "github/sign_in_state.hpp"
#include "lsp/session_manager.hpp"
#include "personal_agents/personal_agent_service.hpp"
#include "platform/desktop/desktop_services.hpp"
#include "repo_index/index_registry.hpp"
#include "routines/routine_runner.hpp"
#include "runs/run_output_pump.hpp"
#include "terminals/terminal_registry.hpp"
#include "terminals/transcripts.hpp"
#include "thread_runtime/thread_services.hpp"
#include "voice/dictation_hotkey.hpp"
#include "voice/voice_service.hpp"

namespace brindlemoor::app {

void DesktopApplication::on_exit_requested() {
  // Dictation rests before anything else stops: the hotkey off, no speech
  // worker outliving the exit, and the window's own destroy handling run.
  voice::switch_dictation_hotkey_off();
  if (auto voice = managed().find<voice::VoiceService>()) voice::stop_voice_setup_process(*voice);
  if (has_window("dictation")) destroy_window("dictation");
}

void DesktopApplication::stop_routine_runner() {
  if (auto flag = managed().find<routines::RoutineRunnerStopFlag>()) flag->stopped.store(true);
  if (routine_runner_.joinable()) routine_runner_.join();
}

// The timer ends as soon as the flag is set, or after the pass under way.
void DesktopApplication::stop_agent_schedule_timer() {
  if (auto agents = managed().find<personal_agents::PersonalAgentService>()) agents->shutting_down->store(true);
  if (agent_schedule_timer_.joinable()) agent_schedule_timer_.join();
}

void DesktopApplication::on_exit() {
  platform::stop_desktop_services();
  // Every browser ends and its profile folder goes before the process does.
  if (auto browsers = managed().find<browser::BrowserManager>()) browser::shut_down_browser_manager(*browsers);
  if (auto previews = managed().find<browser::PreviewState>()) browser::shut_down_previews(*previews);
  if (!state_) return;
  // Every running agent and group turn is asked to end; none is waited for.
  if (auto agents = managed().find<personal_agents::PersonalAgentService>()) {
    personal_agents::shut_down_personal_agents(*agents);
  }
  stop_agent_schedule_timer();
  // Again, for a worker that a request started after the exit was asked for.
  if (auto voice = managed().find<voice::VoiceService>()) voice::stop_voice_setup_process(*voice);
  // Before the services a pass may start tasks and threads on; a pass in
  // progress is finished first.
  stop_routine_runner();
  // A running device login's `gh` is ended and its thread joined.
  if (auto services = managed().find<core::IntegrationServices>(); services && services->github_sign_in) {
    github::stop_github_sign_in_run(*services->github_sign_in);
  }
  // The phones' server ends; paired phones and their stored list stay.
  if (auto services = managed().find<core::IntegrationServices>(); services && services->companion) {
    companion::stop_pairing_watcher(*services->companion);
    companion::stop_companion_server(*services->companion);
  }
  // Every thread runtime is sent Stop and joined; their children end with them.
  if (auto threads = managed().find<thread_runtime::ThreadServices>()) {
    thread_runtime::shut_down_thread_runtimes(*threads, std::chrono::seconds(5));
  }
  state_->running_verifications->cancel_all();
  state_->running_team_runs->cancel_all();
  if (state_->watchers) state_->watchers->stop_all();
  if (state_->searches) files::cancel_all_workspace_searches(*state_->searches);
  if (state_->repository_indexes) repo_index::shut_down_repository_indexes(*state_->repository_indexes);
  if (state_->language_servers) lsp::shut_down_language_servers(*state_->language_servers);
  if (state_->terminals) {
    for (const auto& snapshot : terminals::list_terminal_snapshots(*state_->terminals)) {
      terminals::save_terminal_transcript(*state_, snapshot);
    }
    terminals::shutdown_all_terminals(*state_->terminals);
  }
  // With their terminals gone the run output pumps finish their runs and are joined.
  runs::stop_agent_run_pumps();
  // Last, after everything whose agents may still call it; this also
  // removes its state file.
  if (broker_) browser::stop_browser_broker(*broker_);
}

}  // namespace brindlemoor::app
