#include "terminals/sessions/terminal_start.hpp"

#include "platform/atomic_file.hpp"
#include "terminals/agent_sessions/agent_session_stores.hpp"
#include "terminals/agent_sessions/claude_cleanup.hpp"
#include "terminals/agent_sessions/claude_ownership.hpp"
#include "terminals/sessions/terminal_errors.hpp"
#include "terminals/sessions/terminal_spawn.hpp"
#include "terminals/sessions/terminal_threads.hpp"
#include "terminals/sessions/transcripts.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace brindlemoor::terminals {
namespace {

constexpr std::string_view discovery_thread_name = "bm-term-discov";

void record_claude_ownership(const TerminalLaunchRequest& request, const std::filesystem::path& folder) {
  const auto ownership = build_claude_shutdown_ownership(request);
  if (!ownership) return;
  std::string text;
  if (!write_claude_shutdown_ownership_json(*ownership, text)) return;
  // Private like everything in the data folder (0600).
  if (!platform::replace_file_atomically(folder / ownership_record_file_name(request.terminal_id), text))
    std::fputs("brindlemoor: could not record Claude shutdown ownership\n", stderr);
}

// The slot from which the job is taken exactly once, by its thread or, when
// no thread can be made, by the caller.
struct DiscoverySlot {
  std::mutex mutex;
  std::optional<SessionDiscoveryJob> job;
};

void run_discovery_slot(DiscoverySlot& slot, SessionDiscoveryHandle& handle, const std::stop_token& finish) {
  handle.set_runner(std::this_thread::get_id());
  std::optional<SessionDiscoveryJob> job;
  {
    std::lock_guard lock(slot.mutex);
    job.swap(slot.job);
  }
  if (job) run_session_discovery(*job, finish);
  handle.mark_done();
}

}  // namespace

std::expected<TerminalSnapshot, ipc::CommandError> start_terminal_session(
    const std::shared_ptr<TerminalRegistry>& registry, TerminalLaunchRequest request,
    const std::optional<std::filesystem::path>& cleanup_folder) {
  if (auto valid = validate_terminal_launch_request(request); !valid) return std::unexpected(valid.error());
  // Nothing is stopped or spawned once the shutdown began; the registry
  // refuses again should it begin during the spawn.
  if (registry->shutting_down()) return std::unexpected(terminals_stopping());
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
  // A marker names no conversation: the agent may still begin one.
  return !names_a_conversation(request.agent_session_id) && is_discovered_session_store(request.kind);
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

  // What the folder held before: a discovery of another terminal of the same
  // agent and folder may still be waiting for its first message, so a
  // conversation is claimed, not just found (claim_session).
  std::set<std::string> known;
  if (discovery) known = list_agent_sessions(kind, folder_text);
  const auto started_at = std::chrono::system_clock::now();

  auto snapshot = start_terminal_session(state.terminals, std::move(request), terminal_cleanup_folder(state));
  if (!snapshot) return snapshot;
  record_terminal_transcript(state, *snapshot, false);

  const auto instance = terminal_session_instance(registry, terminal_id);
  // A shutdown that began meanwhile ends the terminal: nothing to discover.
  if (!instance || !discovery || registry.shutting_down()) return snapshot;

  wait_for_terminal_discovery(registry, terminal_id);
  auto handle = std::make_shared<SessionDiscoveryHandle>(!is_watched_session_store(kind));
  registry.discoveries.register_discovery(terminal_id, SessionDiscoveryEntry{kind, folder, handle});
  auto slot = std::make_shared<DiscoverySlot>();
  slot->job = SessionDiscoveryJob{.kind = kind,
                                  .working_folder = folder_text,
                                  .terminal_id = terminal_id,
                                  .known_sessions = std::move(known),
                                  .started_at = started_at,
                                  .database = state.database,
                                  .registry = state.terminals,
                                  .instance_id = *instance,
                                  .handle = handle};
  const bool started = registry.discovery_threads.start(discovery_thread_name, [slot, handle](std::stop_token stop) {
    // The shutdown ends the discovery, also one past its terminal's stop.
    const std::stop_callback abandon_on_shutdown(stop, [&handle] { handle->request_abandon(); });
    run_discovery_slot(*slot, *handle, handle->finish_token());
  });
  if (!started) {
    // Without a thread of its own the start cannot wait for the agent: one look.
    handle->request_finish();
    run_discovery_slot(*slot, *handle, handle->finish_token());
  }
  return snapshot;
}

}  // namespace brindlemoor::terminals
