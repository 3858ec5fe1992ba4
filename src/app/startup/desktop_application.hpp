#pragma once
// The desktop program: the window shell with its command channel, the set-up
// that opens the database and registers the managed state, the tray, and
// the shutdown that stops every long-lived service in a fixed order.

#include "app/startup/generated_config.hpp"
#include "app/startup/quit_signals.hpp"
#include "browser/broker/broker.hpp"
#include "core/application_state.hpp"
#include "ipc/app_handle.hpp"
#include "ipc/command_table.hpp"
#include "platform/data_folder_lock.hpp"
#include "platform/process/orphan_reaper.hpp"
#include "platform/window_shell/window_shell_host.hpp"
#include "storage/blackbox_search/blackbox_search_filler.hpp"
#include "storage/opening/open_database.hpp"
#include "storage/space_and_recovery/free_pages.hpp"
#include "support/threads/owned_thread.hpp"
#include "support/threads/runtime.hpp"

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brindlemoor::app {

using core::ApplicationState;

// BRINDLEMOOR_DATA_DIR when it is an absolute path; otherwise the user's data
// folder ($XDG_DATA_HOME, else ~/.local/share) joined with "brindlemoor".
std::expected<std::filesystem::path, std::string> resolve_data_folder();

// Creates the data folder readable by its owner alone (0700) and takes its
// lock, which the program holds for its life. A folder that exists is closed
// to others once locked. A folder that another program holds is left as it
// is, and the error names that program's pid and address.
std::expected<platform::DataFolderLock, std::string> prepare_private_data_folder();

class DesktopApplication : public ipc::AppHandle {
 public:
  // `arguments` are the process's arguments after the program path;
  // `database` is the data folder's database being opened, which the set-up
  // waits for.
  DesktopApplication(std::vector<std::string> arguments,
                     std::future<storage::StorageResult<storage::OpenedDatabase>> database);
  ~DesktopApplication() override;

  // Builds the shell in `data_folder`, whose lock `folder_lock` is, runs the
  // event loop until exit and answers the exit code.
  int run(const std::filesystem::path& data_folder, platform::ShellSettings settings,
          const platform::DataFolderLock& folder_lock);

  // The window shell's facilities, as commands see them.
  bool has_window(std::string_view label) const override;
  bool hide_window(std::string_view label) override;
  bool show_window(std::string_view label) override;
  bool request_exit(int code) override;
  void emit(std::string_view event, std::string_view json, std::string_view label = {}) override;

 protected:
  platform::WindowRegistry* window_registry() const override;

 public:
  // Tray: brings the main window forward / ends the application with code 0.
  void show_main_window();
  void quit_application();

 private:
  std::expected<void, std::string> set_up();
  std::expected<void, std::string> create_main_window();
  std::expected<void, std::string> create_tray();
  void handle_tray_menu_event(std::string_view item_id);
  void handle_tray_icon_event(const platform::TrayIconEvent& event);
  void on_run_event(platform::RunEvent event);
  void on_exit_requested();
  void on_exit();
  void stop_routine_runner();
  void stop_agent_schedule_timer();
  bool dispatch(platform::InvocationRequest&& request);
  std::chrono::steady_clock::time_point last_command_at() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(last_command_at_.load()));
  }

  std::vector<std::string> arguments_;
  std::future<storage::StorageResult<storage::OpenedDatabase>> database_;
  support::Runtime runtime_;
  // Before the context: the commands are registered while it is built.
  ipc::CommandTable commands_;
  GeneratedContext context_;
  // Started before anything can start a child, stopped after the shutdown
  // has ended every job.
  platform::OrphanReaper orphan_reaper_;
  std::unique_ptr<platform::WindowShellHost> host_;
  const platform::DataFolderLock* folder_lock_ = nullptr;
  std::unique_ptr<QuitSignals> quit_signals_;
  std::shared_ptr<ApplicationState> state_;
  std::unique_ptr<browser::BrowserBrokerServer> broker_;
  std::string run_id_;
  // When the front end last called a command (the start before that).
  std::atomic<std::chrono::steady_clock::rep> last_command_at_{
      std::chrono::steady_clock::now().time_since_epoch().count()};
  // Last, so that they are joined before anything they use goes; each is
  // also stopped at its place in the shutdown.
  support::OwnedThread profile_cleanup_start_;
  // The first snapshot's listing, made ahead of it.
  support::OwnedThread listing_ahead_;
  // The start's sweep of Git lock leftovers, which Git command lines wait for.
  support::OwnedThread git_lock_sweep_;
  support::OwnedThread routine_runner_;
  support::OwnedThread agent_schedule_timer_;
  std::unique_ptr<storage::FreePageReclaimer> free_page_reclaimer_;
  std::unique_ptr<storage::BlackboxSearchFiller> blackbox_search_filler_;
};

// The process entry's desktop branch.
int run_desktop_application(std::vector<std::string> arguments);

}  // namespace brindlemoor::app
