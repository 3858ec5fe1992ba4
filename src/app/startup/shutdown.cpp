// The run-event callback's two branches: what must rest when exit is asked
// for, and the stopping of every long-lived service, in a fixed order, on exit.
// Each subsystem adds its step here at its place in that order.

#include "app/cleanup/run_browser_closing.hpp"
#include "app/startup/desktop_application.hpp"
#include "browser/previews/previews.hpp"
#include "browser/views/views.hpp"
#include "companion/pairing/companion_service.hpp"
#include "core/integration_services.hpp"
#include "files/search/search_sessions.hpp"
#include "files/watch/watcher.hpp"
#include "github/sign_in/sign_in_state.hpp"
#include "lsp/sessions/session_manager.hpp"
#include "personal_agents/personal_agent_service.hpp"
#include "platform/desktop/desktop_services.hpp"
#include "platform/process/job_object.hpp"
#include "repo_index/index_registry.hpp"
#include "runs/output/run_output_pump.hpp"
#include "terminals/sessions/terminal_registry.hpp"
#include "terminals/sessions/transcripts.hpp"
#include "thread_runtime/services/thread_services.hpp"
#include "voice/dictation_hotkey.hpp"
#include "voice/voice_service.hpp"
#include "workspaces/snapshot/task_text_keeper.hpp"

namespace brindlemoor::app {

void DesktopApplication::on_exit_requested() {
  // The stop has begun: no child starts from here on (no terminal, agent or
  // Git), and the shutdown below ends what was started before.
  platform::refuse_process_starts();
  // For an exit that the loop itself asked for (request_exit stops the work
  // done in steps before the calls under way are drained).
  if (state_ && state_->database) state_->database->request_stop();
  // Dictation rests before anything else stops: the hotkey off, no set-up
  // step or speech worker outliving the exit, and the window's own destroy
  // handling run.
  voice::switch_dictation_hotkey_off();
  if (auto voice = managed().find<voice::VoiceService>()) {
    voice::stop_voice_setup_step(*voice);
    voice::stop_voice_setup_process(*voice);
  }
  if (has_window("dictation")) destroy_window("dictation");
}

void DesktopApplication::stop_routine_runner() {
  routine_runner_.request_stop();
  routine_runner_.join();
}

// The timer ends as soon as it is stopped, or after the pass under way; its
// stop marks the personal agents as shutting down.
void DesktopApplication::stop_agent_schedule_timer() {
  agent_schedule_timer_.request_stop();
  agent_schedule_timer_.join();
}

// The services stop in the reverse order of their start in the set-up, each
// joining its threads before the next, so that none outlives what it uses.
// The browser broker is the one exception: it serves the agents of every
// service and so stops after all of them.
void DesktopApplication::on_exit() {
  // The listing made ahead only fills what the snapshots keep: it ends first.
  listing_ahead_.request_stop();
  listing_ahead_.join();
  // A batch of the search index fill under way ends first, then a round of
  // the reclaimer: a full vacuum is cut short and undone.
  if (blackbox_search_filler_) blackbox_search_filler_->stop();
  if (free_page_reclaimer_) free_page_reclaimer_->stop();
  // The texts of ended tasks waiting for a pause are written now.
  if (state_ && state_->task_texts) state_->task_texts->stop();
  // Runs that end from now on leave their browsers to the shutdown below.
  stop_closing_run_browsers();
  // A pass under way, and every turn it started, is finished or cancelled
  // by the later steps.
  stop_agent_schedule_timer();
  stop_routine_runner();
  // The phones' server ends; paired phones and their stored list stay.
  if (auto services = managed().find<core::IntegrationServices>(); services && services->companion) {
    companion::stop_pairing_watcher(*services->companion);
    companion::stop_companion_server(*services->companion);
  }
  // Again, for a set-up or worker that a request started after the exit was asked for.
  if (auto voice = managed().find<voice::VoiceService>()) {
    voice::stop_voice_setup_step(*voice);
    voice::stop_voice_setup_process(*voice);
  }
  // A running device login's `gh` is ended and its thread joined.
  if (auto services = managed().find<core::IntegrationServices>(); services && services->github_sign_in) {
    github::stop_github_sign_in_run(*services->github_sign_in);
  }
  // Every agent and group turn ends, its last rows written, and is joined:
  // none calls into the application after this.
  if (auto agents = managed().find<personal_agents::PersonalAgentService>()) {
    personal_agents::shut_down_personal_agents(*agents);
  }
  // Every thread runtime is sent Stop and joined; their children end with them.
  if (auto threads = managed().find<thread_runtime::ThreadServices>()) {
    thread_runtime::shut_down_thread_runtimes(*threads, std::chrono::seconds(5));
  }
  // Every browser ends and its profile folder goes before the process does.
  if (auto previews = managed().find<browser::PreviewState>()) browser::shut_down_previews(*previews);
  if (auto browsers = managed().find<browser::BrowserManager>()) browser::shut_down_browser_manager(*browsers);
  if (state_) {
    state_->running_verifications->cancel_all();
    state_->running_team_runs->cancel_all();
    if (state_->language_servers) lsp::shut_down_language_servers(*state_->language_servers);
    if (state_->repository_indexes) repo_index::shut_down_repository_indexes(*state_->repository_indexes);
    if (state_->watchers) state_->watchers->stop_all();
    if (state_->searches) files::cancel_all_workspace_searches(*state_->searches);
    if (state_->terminals) {
      for (const auto& snapshot : terminals::list_terminal_snapshots(*state_->terminals)) {
        terminals::save_terminal_transcript(*state_, snapshot);
      }
      terminals::shutdown_all_terminals(*state_->terminals);
    }
  }
  // With their terminals gone the run output pumps finish their runs and are joined.
  if (state_) runs::stop_agent_run_pumps(*state_);
  // After everything whose agents may still call it; this also removes its
  // state file.
  if (broker_) browser::stop_browser_broker(*broker_);
  profile_cleanup_start_.join();
  // Installed before the set-up, stopped after all of it.
  platform::stop_desktop_services();
}

}  // namespace brindlemoor::app
