#include "app/startup/desktop_application.hpp"

#include "agents/mcp/config_file_journal.hpp"
#include "app/startup/command_registry.hpp"
#include "app/startup/embedded_assets.hpp"
#include "app/startup/program_database.hpp"
#include "app/startup/set_up_outcome.hpp"
#include "app/update/desktop_update.hpp"
#include "git/worktrees/interrupted_creations.hpp"
#include "ipc/catalogue.hpp"
#include "ipc/dispatcher.hpp"
#include "platform/desktop/desktop_services.hpp"

#include <fmt/format.h>

#include <malloc.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <iterator>
#include <system_error>
#include <thread>

namespace brindlemoor::app {
namespace {

constexpr int retained_free_memory = 8 * 1024 * 1024;
// The largest mapping threshold the allocator takes on a 64-bit system.
constexpr int largest_heap_block = 32 * 1024 * 1024;

// Spawned and immediate commands leave the window thread at once; the rest wait their turn on it.
bool runs_off_window_thread(std::string_view command) {
  const ipc::CatalogueEntry* entry = ipc::find_catalogue_entry(command);
  return entry != nullptr && entry->run != ipc::RunKind::window_thread;
}

// The generated context is built on a thread of its own with a large stack,
// as its construction may recurse deeply over the configuration. The calling
// thread does `meanwhile`, which must not touch the context, instead of
// waiting idle for it.
GeneratedContext build_context(const std::function<void()>& meanwhile) {
  std::optional<GeneratedContext> context;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, std::size_t{8} * 1024 * 1024);
  pthread_t thread;
  auto body = [](void* out) -> void* {
    static_cast<std::optional<GeneratedContext>*>(out)->emplace(
        create_generated_context(std::make_unique<EmbeddedAssetTable>()));
    return nullptr;
  };
  if (pthread_create(&thread, &attributes, body, &context) != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::exit(101);
  }
  pthread_attr_destroy(&attributes);
  {
    // The thread writes into this frame: it is joined however `meanwhile` ends.
    struct Joined {
      pthread_t thread;
      ~Joined() { pthread_join(thread, nullptr); }
    } joined{thread};
    meanwhile();
  }
  if (!context) {
    std::fputs("the generated application context failed during creation\n", stderr);
    std::exit(101);
  }
  return std::move(*context);
}

// What a killed program was making outside the database is finished or
// undone before any service can use a worktree, and the configuration files
// it left in working folders are put back; the start says so in a line. From
// then on every configuration file a launch writes is journalled.
void finish_interrupted_creations(const storage::OpenedDatabase& opened) {
  auto sweep = git::finish_interrupted_creations(*opened.database, program_creation_checks(), platform::CancelFlag{});
  auto files = agents::restore_interrupted_config_files(*opened.database);
  if (!sweep || !files) {
    fmt::print(stderr, "The creations cut short by an earlier stop could not be looked at: {}\n",
               storage::format_storage_error(!sweep ? sweep.error() : files.error()));
  } else {
    sweep->rows += files->removed.size() + files->kept.size();
    std::ranges::move(files->removed, std::back_inserter(sweep->removed));
    std::ranges::move(files->kept, std::back_inserter(sweep->kept));
    if (const auto line = git::describe_creation_sweep(*sweep); !line.empty()) fmt::print(stderr, "{}\n", line);
  }
  agents::journal_config_files_in(opened.database, opened.data_folder / "config-file-backups");
}

// The folder's database, opened on a thread of its own; without a thread to
// spare, opened when the set-up asks for it.
std::future<storage::StorageResult<storage::OpenedDatabase>> open_database_beside(
    const std::filesystem::path& data_folder) {
  auto opening = [data_folder] {
    auto opened = open_program_database(data_folder);
    if (opened) finish_interrupted_creations(*opened);
    return opened;
  };
  try {
    return std::async(std::launch::async, opening);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, opening);
  }
}

}  // namespace

DesktopApplication::DesktopApplication(std::vector<std::string> arguments,
                                       std::future<storage::StorageResult<storage::OpenedDatabase>> database)
    : ipc::AppHandle(runtime_),
      arguments_(std::move(arguments)),
      database_(std::move(database)),
      // The commands are registered while the context is being built: neither
      // reads the other.
      context_(build_context([this] { register_all_commands(commands_); })) {
  // The updater reports its progress and quits through this application.
  register_update_commands(commands_, UpdateContext{this, updater_settings(context_)});
}

DesktopApplication::~DesktopApplication() {
  stop_routine_runner();
  stop_agent_schedule_timer();
  runtime_.stop();
}

int DesktopApplication::run(const std::filesystem::path& data_folder, platform::ShellSettings settings,
                            const platform::DataFolderLock& folder_lock) {
  folder_lock_ = &folder_lock;
  // Without it the orphans that come back stay unreaped until the process ends.
  if (auto reaping = orphan_reaper_.start(); !reaping) {
    fmt::print(stderr, "brindlemoor: orphaned processes will not be reaped: {}\n", reaping.error().message());
  }
  host_ = std::make_unique<platform::WindowShellHost>(platform::WindowShellOptions{
      .data_dir = data_folder,
      .settings = std::move(settings),
      .on_invocation = [this](platform::InvocationRequest&& request) { return dispatch(std::move(request)); },
      .runs_off_window_thread = runs_off_window_thread,
      .run_blocking =
          [this](std::function<void()> work) {
            runtime_.blocking().submit(support::BlockingJob{.run = std::move(work), .lost = [] {}});
          },
      .limits = {},
      .assets = context_.assets.get(),
      .content_security_policy = context_.config.security.content_security_policy,
      .permissions = context_.permissions,
  });
  if (auto started = host_->start(); !started) {
    fmt::print(stderr, "The desktop application could not be built: {}\n", started.error());
    return 1;
  }
  // A second program started on the folder from now on names this address.
  folder_lock_->describe(fmt::format("http://127.0.0.1:{}/", host_->port()));
  // The platform's clipboard, dialogs, opener and notifications, before any command can run.
  platform::install_desktop_services(platform::linux_desktop_services(&host_->windows()));
  quit_signals_ = std::make_unique<QuitSignals>([this] { quit_application(); });
  const int code = host_->run([this](platform::RunEvent event) { on_run_event(event); });
  quit_signals_->stop();
  orphan_reaper_.stop();
  return code;
}

bool DesktopApplication::dispatch(platform::InvocationRequest&& request) {
  last_command_at_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  ipc::Responder respond([answer = std::move(request.answer)](ipc::Answer a) { answer(a.ok, std::move(a.json)); });
  ipc::CallingWindow caller{std::move(request.window), true};
  return ipc::dispatch_command(commands_,
                               ipc::Invocation(std::move(request), std::move(caller), this, std::move(respond)));
}

void DesktopApplication::on_run_event(platform::RunEvent event) {
  switch (event) {
    case platform::RunEvent::ready: {
      auto ready = set_up_outcome([this] { return set_up(); });
      if (!ready) ready = std::unexpected("Failed to setup app: " + ready.error());
      // Front ends find the program only once its storage is open and every
      // command can be answered.
      if (ready) {
        ready = host_->announce();
        if (!ready) ready = std::unexpected("The desktop application could not be built: " + ready.error());
      }
      if (!ready) {
        fmt::print(stderr, "{}\n", ready.error());
        std::fflush(stderr);
        broker_.reset();  // its state file must not outlive it
        host_->stop();
        std::_Exit(1);
      }
      break;
    }
    case platform::RunEvent::exit_requested:
      on_exit_requested();
      break;
    case platform::RunEvent::exit:
      on_exit();
      break;
  }
}

bool DesktopApplication::has_window(std::string_view label) const {
  return host_ && host_->windows().exists(std::string(label));
}

bool DesktopApplication::hide_window(std::string_view label) {
  return host_ && host_->windows().hide(std::string(label));
}

bool DesktopApplication::show_window(std::string_view label) {
  if (!host_) return false;
  auto& windows = host_->windows();
  const std::string name(label);
  // Each step is tried even when an earlier one failed.
  const bool shown = windows.show(name);
  const bool restored = windows.unminimize(name);
  const bool focused = windows.set_focus(name);
  return shown && restored && focused;
}

bool DesktopApplication::request_exit(int code) {
  // Work done in steps for a command (the black box's counting and clean-up)
  // ends after the step under way, so that the calls under way drain.
  if (state_ && state_->database) state_->database->request_stop();
  if (host_ && host_->request_exit(code)) return true;
  // The loop is gone: nothing can run the shutdown any more.
  if (host_) host_->stop();
  std::_Exit(0);
}

void DesktopApplication::emit(std::string_view event, std::string_view json, std::string_view label) {
  if (host_) host_->emit(event, json, label);
}

platform::WindowRegistry* DesktopApplication::window_registry() const { return host_ ? &host_->windows() : nullptr; }

int run_desktop_application(std::vector<std::string> arguments) {
  // Commands build answers of a few hundred kilobytes on pool threads. With
  // the allocator's default 128 KiB trim threshold every answer's memory went
  // back to the system when freed and was faulted in afresh by the next one,
  // which cost more than building the answer; a few megabytes stay instead.
  ::mallopt(M_TRIM_THRESHOLD, retained_free_memory);
  // Setting that threshold also stops the allocator from raising its mapping
  // threshold past the blocks it has freed, so every answer above 128 KiB
  // (a snapshot with its tasks' runs is megabytes) was mapped afresh, faulted
  // in page by page as it was written, and unmapped when sent: most of the
  // snapshot's cost. Blocks up to the largest threshold now come from the
  // heaps, whose freed memory is taken again.
  ::mallopt(M_MMAP_THRESHOLD, largest_heap_block);
  // Without fast bins. The small blocks an answer's making frees piled up in
  // them, and freeing the answer itself (on the HTTP thread, from the pool
  // thread's arena) then merged them all under that arena's lock: the larger
  // part of the HTTP thread's time per snapshot, while the pool thread waited
  // for the lock. Each thread's cache still takes the common small blocks.
  ::mallopt(M_MXFAST, 0);
  // Before any thread starts, so that every thread inherits the blocked
  // SIGCHLD: what the jobs start comes back to this process when its parent
  // ends, and stays in its job.
  if (auto subreaper = platform::become_child_subreaper(); !subreaper) {
    fmt::print(stderr, "brindlemoor: orphaned processes are not kept: {}\n", subreaper.error().message());
  }
  // Before any thread starts: this takes the token out of the environment.
  auto settings = platform::take_shell_settings_from_environment();
  if (!settings) {
    fmt::print(stderr, "The desktop application could not be built: {}\n", settings.error());
    return 1;
  }
  auto data_folder = resolve_data_folder();
  if (!data_folder) {
    fmt::print(stderr, "Failed to setup app: {}\n", data_folder.error());
    return 1;
  }
  // Before anything in the folder is read or written: a second program on a
  // folder in use leaves it untouched.
  auto folder_lock = prepare_private_data_folder();
  if (!folder_lock) {
    fmt::print(stderr, "{}\n", folder_lock.error());
    return 1;
  }
  // Opening the database (and creating or migrating it) waits for the disk
  // and reads every workspace; it needs nothing of the commands or the window
  // host, so it runs beside their making instead of after it. The set-up
  // takes its outcome, and reports a failure where it always did.
  int code = 0;
  {
    DesktopApplication application(std::move(arguments), open_database_beside(*data_folder));
    code = application.run(*data_folder, std::move(*settings), *folder_lock);
  }
  agents::end_config_file_journal();
  return code;
}

}  // namespace brindlemoor::app
