// The set-up step, run once on the window thread when the event loop is ready.

#include "app/cleanup/git_lock_leftovers.hpp"
#include "app/cleanup/run_browser_closing.hpp"
#include "app/cleanup/run_leftovers.hpp"
#include "app/desktop_shell/application_paths.hpp"
#include "app/modes/profile_cleanup.hpp"
#include "app/startup/browser_broker_start.hpp"
#include "app/startup/desktop_application.hpp"
#include "platform/process/own_build_id.hpp"
#include "platform/process/own_executable.hpp"

#include "account/usage/account_services.hpp"
#include "browser/broker/broker.hpp"
#include "browser/previews/previews.hpp"
#include "browser/views/views.hpp"
#include "companion/pairing/companion_service.hpp"
#include "companion/server/private_addresses.hpp"
#include "companion_services/companion_services_set_up.hpp"
#include "core/integration_services.hpp"
#include "files/search/search_sessions.hpp"
#include "files/watch/watcher.hpp"
#include "files/workspace/editor_drafts.hpp"
#include "github/sign_in/sign_in_state.hpp"
#include "lsp/sessions/language_server_session.hpp"
#include "personal_agents/personal_agent_service.hpp"
#include "personal_agents/schedules/schedule_timer.hpp"
#include "personal_agents/turns/chat_rows.hpp"
#include "platform/autostart.hpp"
#include "platform/browser/headless_chromium.hpp"
#include "platform/credentials/lazy_credential_vault.hpp"
#include "platform/desktop/desktop_services.hpp"
#include "platform/private_folders.hpp"
#include "repo_index/index_registry.hpp"
#include "routines/routine_runner.hpp"
#include "storage/opening/open_database.hpp"
#include "support/random/uuid.hpp"
#include "team_commands/execution/team_execution.hpp"
#include "terminals/sessions/live_terminal_source.hpp"
#include "terminals/sessions/terminal_registry.hpp"
#include "thread_runtime/services/thread_services.hpp"
#include "voice/voice_service.hpp"
#include "workspaces/snapshot/desktop_snapshot.hpp"
#include "workspaces/snapshot/snapshot_services.hpp"
#include "workspaces/snapshot/task_text_keeper.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stop_token>
#include <system_error>

#include <fmt/format.h>
#include <sys/stat.h>

namespace brindlemoor::app {
namespace {

// Well after start-up, and then now and again: a round that finds too few
// free pages costs four pragmas.
constexpr auto free_pages_first_round = std::chrono::minutes(3);
constexpr auto free_pages_between_rounds = std::chrono::minutes(20);
// A full vacuum holds the database for seconds or more: only once the front
// end has asked nothing for a while.
constexpr auto quiet_before_full_vacuum = std::chrono::minutes(5);
// The text of the events that a database held before it had the black
// box's search indexes is indexed once the first screen stands, in batches
// of about this long, so that a command waits for one a few tens of
// milliseconds at most; until it is done, a search reads the indexed events
// through the index and a bounded part of the rest itself.
constexpr auto blackbox_search_first_batch = std::chrono::seconds(10);
constexpr auto blackbox_search_step = std::chrono::milliseconds(20);
// The texts of ended tasks are written once the snapshots pause this long,
// and at most this long after they changed.
constexpr auto task_texts_quiet = std::chrono::seconds(2);
constexpr auto task_texts_longest_delay = std::chrono::seconds(30);

// The first snapshot's listing, made beside the rest of the set-up; without
// a thread to spare, the snapshot makes it itself.
support::OwnedThread start_listing_ahead(std::shared_ptr<storage::DatabaseHandle> database) {
  try {
    return support::OwnedThread("bm-listing", [database = std::move(database)](std::stop_token stop) {
      workspaces::make_listing_ahead(*database, stop);
    });
  } catch (const std::system_error&) {
    return {};
  }
}

std::filesystem::path running_executable() { return platform::own_executable_path().value_or(std::filesystem::path()); }

// Parents as the system makes them; the folder itself for its owner alone.
bool create_private_folder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::create_directories(folder.parent_path(), ignored);
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

void create_folder_quietly(const std::filesystem::path& folder) { static_cast<void>(create_private_folder(folder)); }

std::string folder_in_use_text(const std::filesystem::path& folder, const platform::DataFolderLockError& refused) {
  if (!refused.holder) {
    return fmt::format("Failed to setup app: the data folder {} could not be locked: {}", folder.string(),
                       refused.error.message());
  }
  std::string running = "Brindlemoor is already running on the data folder " + folder.string();
  if (refused.holder->pid) running += fmt::format(" (pid {}", *refused.holder->pid);
  if (!refused.holder->address.empty()) {
    running += (refused.holder->pid ? ", at " : " (at ") + refused.holder->address;
  }
  if (refused.holder->pid || !refused.holder->address.empty()) running += ")";
  return running + "; this one leaves it as it is and exits.";
}

std::expected<std::filesystem::path, std::string> user_data_folder() {
  if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home != nullptr && data_home[0] == '/') {
    return std::filesystem::path(data_home) / "brindlemoor";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / ".local" / "share" / "brindlemoor";
  }
  return std::unexpected(std::string("the application data folder could not be resolved"));
}

}  // namespace

std::expected<platform::DataFolderLock, std::string> prepare_private_data_folder() {
  auto folder = resolve_data_folder();
  if (!folder) return std::unexpected("Failed to setup app: " + folder.error());
  std::error_code error;
  const bool existed = std::filesystem::is_directory(*folder, error);
  if (!existed && !create_private_folder(*folder)) {
    return std::unexpected(
        fmt::format("Failed to setup app: the data folder {} could not be created", folder->string()));
  }
  auto lock = platform::lock_data_folder(*folder);
  if (!lock) return std::unexpected(folder_in_use_text(*folder, lock.error()));
  // It holds tokens and credentials; a folder made open to others earlier,
  // by an older version or by hand, is closed again.
  if (existed) static_cast<void>(platform::make_folder_private(*folder));
  return std::move(*lock);
}

std::expected<std::filesystem::path, std::string> resolve_data_folder() {
  // The user's own folder is resolved in every case, so that a machine
  // without one fails the same way whatever the variable holds.
  auto user_folder = user_data_folder();
  if (!user_folder) return user_folder;
  if (const char* chosen = std::getenv("BRINDLEMOOR_DATA_DIR"); chosen != nullptr) {
    std::filesystem::path path(chosen);
    if (path.is_absolute()) return path;
  }
  return user_folder;
}

std::expected<void, std::string> DesktopApplication::create_main_window() {
  const WindowConfig* main = context_.config.find_window("main");
  if (main == nullptr) return std::unexpected(std::string("the main window configuration is missing"));
  // There is no monitor to fit the window to: it keeps its configured size.
  if (!host_->windows().create({main->label, main->url, main->title, main->visible, main->focus, false})) {
    return std::unexpected(std::string("the main window could not be built"));
  }
  return {};
}

std::expected<void, std::string> DesktopApplication::set_up() {
  for (const auto& window : context_.config.windows) {
    if (window.create && window.label != "main") {
      host_->windows().create({window.label, window.url, window.title, window.visible, window.focus, false});
    }
  }
  if (auto main = create_main_window(); !main) return main;

  auto data_folder = resolve_data_folder();
  if (!data_folder) return std::unexpected(data_folder.error());

  // Needs nothing of the database, and would otherwise wait for it idle.
  workspaces::look_along_search_path_ahead();
  auto opened = database_.get();
  if (!opened) return std::unexpected(std::string(storage::format_storage_error(opened.error())));
  state_ = std::make_shared<ApplicationState>();
  state_->data_dir = std::make_shared<const std::filesystem::path>(opened->data_folder);
  state_->database = opened->database;
  state_->drafts = std::make_shared<files::EditorDraftStore>(opened->data_folder);
  state_->terminals = std::make_shared<terminals::TerminalRegistry>();
  state_->live_terminals = terminals::make_live_terminal_source(state_->terminals);
  state_->task_texts = std::make_shared<workspaces::TaskTextKeeper>(
      state_->database, std::string(platform::own_build_id()),
      workspaces::TaskTextKeeper::Delays{task_texts_quiet, task_texts_longest_delay});
  state_->searches = std::make_shared<files::WorkspaceSearchRegistry>();
  state_->watchers = std::make_shared<files::WorkspaceWatcherRegistry>();
  state_->repository_indexes = std::make_shared<repo_index::RepositoryIndexRegistry>();
  // The install root is created by the first installation, not here.
  state_->language_servers = std::make_shared<lsp::LanguageServerManager>(opened->data_folder / "language-servers");
  state_->background_runner_enabled->store(opened->background_runner_enabled);
  // Before any command can run Git in those repositories: until it is done,
  // every Git command line waits for it.
  if (folder_lock_ != nullptr) git_lock_sweep_ = start_git_lock_leftovers_sweep(*state_->database, *folder_lock_);
  listing_ahead_ = start_listing_ahead(state_->database);

  if (state_->background_runner_enabled->load()) {
    if (auto executable = running_executable(); !executable.empty()) {
      static_cast<void>(platform::enable_start_at_login(executable, {"--background"}));
    }
  }
  create_folder_quietly(*data_folder / "browser-profiles");
  run_id_ = support::new_uuid_text();
  const auto cleanup_folder = *data_folder / ("terminal-cleanup-" + run_id_);
  create_folder_quietly(cleanup_folder);
  state_->terminal_cleanup_folder = std::make_shared<const std::filesystem::path>(cleanup_folder);
  if (auto executable = running_executable(); !executable.empty()) {
    profile_cleanup_start_ = start_profile_cleanup_child(executable, *data_folder, run_id_);
  }

  // The broker's session registry: commands receive it as `broker`,
  // terminals reach it through the state.
  auto broker_registry = std::make_shared<browser::BrowserBroker>();
  state_->browser_broker = broker_registry;
  managed().manage(state_);
  // The thread runtimes are held apart from the application state.
  // The browser views and the previews are pages of one registry.
  // The browser views name their profile folders with the run id the
  // clean-up task was given, so that it finds them after a crash.
  const auto pages = std::make_shared<browser::PageRegistry>();
  auto browsers = std::make_shared<browser::BrowserManager>(*this, *data_folder, *support::parse_uuid(run_id_),
                                                            platform::launch_headless_chromium, pages);
  managed().manage(browsers);
  // No preview is open yet; each opens its own browser with a profile in the
  // local application data folder.
  managed().manage(std::make_shared<browser::PreviewState>(
      *this,
      []() -> std::expected<std::filesystem::path, std::string> {
        auto folder = application_cache_folder(*platform::desktop_services()->folders);
        if (!folder) return std::unexpected(std::string("the local application data folder is unavailable"));
        return *folder;
      },
      platform::launch_headless_chromium, pages));
  auto threads = std::make_shared<thread_runtime::ThreadServices>(*this);
  managed().manage(threads);
  // The personal agents' registries start empty and the service is not
  // shutting down; the companion, the schedule timer and every turn share it.
  auto personal_agent_service = std::make_shared<personal_agents::PersonalAgentService>();
  // Every recorded chat row reaches the windows as it is written.
  personal_agents::observe_personal_agent_messages(*personal_agent_service, *this);
  managed().manage(personal_agent_service);
  // The companion listens on every IPv4 interface; its pairing links name
  // only the private addresses, and its server closes every connection that
  // does not come from the local network. Its services share the thread
  // runtimes and the personal agents with the desktop.
  auto companion_service = std::make_shared<companion::CompanionService>(companion::CompanionServiceOptions{
      .store = std::make_shared<const companion::CompanionSecretStore>(
          std::make_shared<platform::LazyCredentialVault>(opened->data_folder)),
      .bind_host = "0.0.0.0",
      .bind_port = companion::companion_port,
      .address_provider = companion::list_private_ipv4_addresses,
      .services = companion_services::make_companion_services(state_, threads, personal_agent_service),
      .blocking = &runtime_.blocking()});
  auto integration = std::make_shared<core::IntegrationServices>();
  integration->github_sign_in = std::make_shared<github::GitHubSignInState>();
  integration->companion = companion_service;
  account::add_account_services(
      *integration, account::make_product_auth_service(account::load_product_auth_config(), opened->data_folder));
  managed().manage(integration);
  // Dictation starts with no worker and no set-up; its worker is started by
  // the first request that needs it.
  managed().manage(std::make_shared<voice::VoiceService>());
  managed().manage(broker_registry);
  auto broker = start_application_browser_broker(broker_registry, opened->data_folder, *threads,
                                                 browser::make_native_browser_request_handler(browsers));
  if (!broker) return std::unexpected(broker.error());
  broker_ = std::move(*broker);
  close_run_browsers_at_run_end(
      broker_registry, runtime_.blocking(),
      [data = opened->data_folder, records = cleanup_folder, &blocking = runtime_.blocking()](std::string_view run_id) {
        remove_run_leftovers(data, records, run_id, blocking);
      });
  // Paired phones are served from the start; a failure shows later as the
  // status's error. Nothing reads a status here, so the network adapters are
  // not listed for one.
  companion::restore_companion_state(*companion_service);
  // Routines fire in the background from now until the runner is stopped.
  auto runner_stop = std::make_shared<routines::RoutineRunnerStopFlag>();
  managed().manage(runner_stop);
  routine_runner_ = support::OwnedThread("bm-routines", [this, runner_stop](std::stop_token stop) {
    const std::stop_callback wake(stop, [runner_stop] { runner_stop->stopped.store(true); });
    routines::run_routine_runner(*this, runner_stop);
  });
  // Agent schedules fire in the background until the personal agents shut
  // down: stopping the timer is the start of their shutdown, and no schedule
  // fires once it began.
  agent_schedule_timer_ =
      support::OwnedThread("bm-agent-timer", [service = personal_agent_service, state = state_](std::stop_token stop) {
        const std::stop_callback wake(stop, [service] { service->shutting_down->store(true); });
        personal_agents::run_agent_schedule_timer(service, state);
      });

  // Freed pages go back to the disk in the background, never before the
  // first command is answered.
  state_->free_pages_nudge = std::make_shared<storage::ReclaimNudge>();
  free_page_reclaimer_ = std::make_unique<storage::FreePageReclaimer>(
      state_->database, storage::ReclaimPolicy{}, free_pages_first_round, free_pages_between_rounds,
      [this] { return std::chrono::steady_clock::now() - last_command_at() >= quiet_before_full_vacuum; },
      state_->free_pages_nudge);

  blackbox_search_filler_ = std::make_unique<storage::BlackboxSearchFiller>(
      state_->database, blackbox_search_first_batch, blackbox_search_step);

  // With every service running: what the last program was told to carry
  // out and had not begun is carried out now.
  team_commands::resume_approved_team_runs(*state_);

  if (auto tray = create_tray(); !tray) return tray;

  const bool background = std::find(arguments_.begin(), arguments_.end(), "--background") != arguments_.end();
  if (background && state_->background_runner_enabled->load()) hide_window("main");
  return {};
}

}  // namespace brindlemoor::app
