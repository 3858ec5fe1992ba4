#include "terminals/terminal_start.hpp"

#include "platform/atomic_file.hpp"
#include "platform/watch/folder_changes.hpp"

#include "support/time_text.hpp"
#include "terminals/agent_session_stores.hpp"
#include "terminals/claude_cleanup.hpp"
#include "terminals/claude_ownership.hpp"
#include "terminals/terminal_errors.hpp"
#include "terminals/terminal_spawn.hpp"
#include "terminals/terminal_threads.hpp"
#include "terminals/transcripts.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>

namespace brindlemoor::terminals {
namespace {

// How long the agent is given to write its session into its store.
constexpr auto discovery_window = std::chrono::milliseconds(1500);
constexpr std::string_view discovery_thread_name = "bm-term-discov";
constexpr std::size_t whole_output_bytes = std::numeric_limits<std::size_t>::max();

void record_claude_ownership(const TerminalLaunchRequest& request, const std::filesystem::path& folder) {
  const auto ownership = build_claude_shutdown_ownership(request);
  if (!ownership) return;
  std::string text;
  if (!write_claude_shutdown_ownership_json(*ownership, text)) return;
  // Private like everything in the data folder (0600).
  if (!platform::replace_file_atomically(folder / ownership_record_file_name(request.terminal_id), text))
    std::fputs("brindlemoor: could not record Claude shutdown ownership\n", stderr);
}

// The folder of the agent's store watched for its writes; before the agent
// has made that folder, the nearest one that exists, for its creation.
class StoreWatch {
 public:
  explicit StoreWatch(std::optional<std::filesystem::path> store) {
    if (store) folder_ = store->parent_path();
  }

  // Watches the folder nearest the store that exists now. Called before each
  // look at the store, so that a change after the look wakes the next wait.
  void follow() {
    if (!folder_) return;
    std::filesystem::path nearest = *folder_;
    std::error_code error;
    while (nearest.has_relative_path() && !std::filesystem::is_directory(nearest, error)) {
      nearest = nearest.parent_path();
    }
    if (changes_ && nearest == watched_) return;
    auto changes = platform::FolderChanges::watch(nearest, platform::FolderWrites::every_write);
    if (!changes) {
      changes_.reset();
      return;
    }
    changes_.emplace(std::move(*changes));
    watched_ = std::move(nearest);
  }

  // Sleeps until the folder changes, the deadline or the stop. Without a
  // watch (no store, or no watch to be had) only the deadline is left.
  void wait_until(std::chrono::steady_clock::time_point deadline, const std::stop_token& stop) {
    if (changes_) {
      static_cast<void>(changes_->wait_until(deadline, stop));
      return;
    }
    std::mutex waiting;
    std::condition_variable_any never_notified;
    std::unique_lock lock(waiting);
    never_notified.wait_until(lock, stop, deadline, [] { return false; });
  }

 private:
  std::optional<std::filesystem::path> folder_;
  std::filesystem::path watched_;
  std::optional<platform::FolderChanges> changes_;
};

// The first listed session not known before; none once the agent's while
// has passed, or once stopped. The agent writes its session into a store of
// its own, in a layout of its own, some time after its start: the store is
// looked at again whenever its folder changes, and a last time at the end.
std::optional<std::string> poll_for_new_session(const SessionDiscoveryJob& job, const std::stop_token& stop) {
  const auto deadline = std::chrono::steady_clock::now() + discovery_window;
  StoreWatch store(agent_session_store(job.kind));
  while (true) {
    store.follow();
    for (const auto& session : list_agent_sessions(job.kind, job.working_folder)) {
      if (!job.known_sessions.contains(session)) return session;
    }
    if (stop.stop_requested() || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    store.wait_until(deadline, stop);
  }
}

// The slot from which the job is taken exactly once, by its thread or, when
// no thread can be made, by the caller.
struct DiscoverySlot {
  std::mutex mutex;
  std::optional<SessionDiscoveryJob> job;
};

void run_discovery_slot(DiscoverySlot& slot, SessionDiscoveryHandle& handle, const std::stop_token& stop) {
  handle.set_runner(std::this_thread::get_id());
  std::optional<SessionDiscoveryJob> job;
  {
    std::lock_guard lock(slot.mutex);
    job.swap(slot.job);
  }
  if (job) run_session_discovery(*job, stop);
  handle.mark_done();
}

}  // namespace

std::expected<TerminalSnapshot, ipc::CommandError> start_terminal_session(
    const std::shared_ptr<TerminalRegistry>& registry, TerminalLaunchRequest request,
    const std::optional<std::filesystem::path>& cleanup_folder) {
  if (auto valid = validate_terminal_launch_request(request); !valid) return std::unexpected(valid.error());
  const std::string terminal_id = request.terminal_id;
  remove_terminal_session(*registry, terminal_id);
  // The record is built before the request is handed over to the session.
  std::optional<TerminalLaunchRequest> owned_copy;
  if (cleanup_folder) owned_copy = request;
  if (auto spawned = spawn_terminal_session(registry, std::move(request)); !spawned) {
    return std::unexpected(spawned.error());
  }
  if (owned_copy) record_claude_ownership(*owned_copy, *cleanup_folder);
  return snapshot_terminal_session(*registry, terminal_id);
}

std::optional<std::filesystem::path> terminal_cleanup_folder(const core::ApplicationState& state) {
  if (!state.terminal_cleanup_folder) return std::nullopt;
  return *state.terminal_cleanup_folder;
}

bool wants_session_discovery(const TerminalLaunchRequest& request) {
  return !request.agent_session_id && is_watched_session_store(request.kind);
}

std::expected<TerminalSnapshot, ipc::CommandError> launch_terminal_with_session_discovery(
    const core::ApplicationState& state, TerminalLaunchRequest request) {
  if (!state.terminals) return std::unexpected(terminal_operation_failed());
  auto& registry = *state.terminals;
  const bool discovery = wants_session_discovery(request);
  const std::string kind = request.kind;
  const std::string terminal_id = request.terminal_id;
  const std::string folder_text = request.working_folder.string();
  const std::string folder = normalize_session_folder(folder_text);

  std::set<std::string> known;
  if (discovery) {
    // A discovery of the same agent and folder must have claimed its session
    // first, or both terminals could take the same one.
    for (const auto& handle : registry.discoveries.matching(kind, folder)) handle->wait_done();
    known = list_agent_sessions(kind, folder_text);
  }

  auto snapshot = start_terminal_session(state.terminals, std::move(request), terminal_cleanup_folder(state));
  if (!snapshot) return snapshot;
  record_terminal_transcript(state, *snapshot, false);

  support::Uuid instance;
  {
    std::lock_guard lock(registry.mutex);
    const auto found = registry.sessions.find(terminal_id);
    if (found == registry.sessions.end()) return snapshot;
    instance = found->second.instance_id;
  }
  if (!discovery) return snapshot;

  wait_for_terminal_discovery(registry, terminal_id);
  auto handle = std::make_shared<SessionDiscoveryHandle>();
  registry.discoveries.register_discovery(terminal_id, SessionDiscoveryEntry{kind, folder, handle});
  auto slot = std::make_shared<DiscoverySlot>();
  slot->job = SessionDiscoveryJob{.kind = kind,
                                  .working_folder = folder_text,
                                  .terminal_id = terminal_id,
                                  .known_sessions = std::move(known),
                                  .database = state.database,
                                  .registry = state.terminals,
                                  .instance_id = instance};
  try {
    registry.discovery_threads.start(handle, [slot, handle](const std::stop_token& stop) {
      name_current_thread(discovery_thread_name);
      run_discovery_slot(*slot, *handle, stop);
    });
  } catch (const std::system_error&) {
    run_discovery_slot(*slot, *handle, std::stop_token());
  }
  return snapshot;
}

void run_session_discovery(const SessionDiscoveryJob& job, const std::stop_token& stop) {
  if (!is_watched_session_store(job.kind)) return;
  const auto session = poll_for_new_session(job, stop);
  if (!session || !is_valid_agent_session_id(*session)) return;

  auto& registry = *job.registry;
  std::lock_guard lock(registry.mutex);
  const auto found = registry.sessions.find(job.terminal_id);
  if (found == registry.sessions.end() || found->second.instance_id != job.instance_id ||
      found->second.launch.agent_session_id) {
    return;
  }
  auto& terminal = found->second;
  terminal.launch.agent_session_id = *session;
  if (!job.database) return;
  const auto snapshot = make_terminal_snapshot(terminal, whole_output_bytes);
  // A storage failure leaves the session on the terminal; its final save stores it.
  static_cast<void>(
      upsert_terminal_transcript(*job.database, TerminalTranscript{.workspace_id = snapshot.workspace_id,
                                                                   .terminal_id = snapshot.id,
                                                                   .output = snapshot.output,
                                                                   .updated_at = support::now_rfc3339(),
                                                                   .agent = match_agent_program_name(job.kind),
                                                                   .agent_session_id = session,
                                                                   .has_user_input = snapshot.has_user_input}));
}

}  // namespace brindlemoor::terminals
