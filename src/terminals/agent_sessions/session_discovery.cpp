#include "terminals/agent_sessions/session_discovery.hpp"

#include "platform/process/cancel_flag.hpp"
#include "platform/watch/folder_changes.hpp"
#include "support/text/time_text.hpp"
#include "support/threads/stoppable_wait.hpp"
#include "terminals/agent_sessions/agent_session_stores.hpp"
#include "terminals/agent_sessions/cline_history.hpp"
#include "terminals/launch/launch_request.hpp"
#include "terminals/sessions/transcripts.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace brindlemoor::terminals {
namespace {

// How long a starting terminal's agent is looked after: it makes its
// conversation only when the first message is sent, which may take the user
// a while. A conversation begun later is found when the terminal is saved.
constexpr auto discovery_bound = std::chrono::minutes(10);
// Cline's history is slow to list: it is read once per conversation the
// agent writes, and at most this often for one terminal.
constexpr int max_history_reads = 3;
constexpr std::size_t whole_output_bytes = std::numeric_limits<std::size_t>::max();

// The folder the agent writes its conversations to, watched for its
// writes; before the agent has made that folder, the nearest one that
// exists, for its creation.
class StoreWatch {
 public:
  explicit StoreWatch(std::optional<std::filesystem::path> folder, std::vector<std::string> ignored = {})
      : folder_(std::move(folder)), ignored_(std::move(ignored)) {}

  // Watches the folder nearest the store that exists now. Called before each
  // look at the store, so that a change after the look wakes the next wait.
  // True when it moved to a nearer folder: what happened there before the
  // watch began was not seen.
  bool follow() {
    if (!folder_) return false;
    std::filesystem::path nearest = *folder_;
    std::error_code error;
    while (nearest.has_relative_path() && !std::filesystem::is_directory(nearest, error)) {
      nearest = nearest.parent_path();
    }
    if (changes_ && nearest == watched_) return false;
    auto changes = platform::FolderChanges::watch(nearest, platform::FolderWrites::every_write, ignored_);
    if (!changes) {
      changes_.reset();
      return false;
    }
    changes_.emplace(std::move(*changes));
    watched_ = std::move(nearest);
    return true;
  }

  // Sleeps until the folder changes (true), the deadline or the stop. Without
  // a watch (no store, or no watch to be had) only the deadline is left.
  bool wait_until(std::chrono::steady_clock::time_point deadline, const std::stop_token& stop) {
    if (changes_) return changes_->wait_until(deadline, stop);
    support::wait_until_or_stopped(stop, deadline);
    return false;
  }

 private:
  std::optional<std::filesystem::path> folder_;
  std::vector<std::string> ignored_;
  std::filesystem::path watched_;
  std::optional<platform::FolderChanges> changes_;
};

enum class Claim : std::uint8_t { taken, not_yet, ended };

// Whether the job's terminal may still take a conversation: none when it is
// gone, was started again or has one; else whether anyone wrote to it, for
// only then can its agent have begun one.
std::optional<bool> terminal_has_input(const SessionDiscoveryJob& job) {
  const auto session = job.registry->find(job.terminal_id, job.instance_id);
  if (!session) return std::nullopt;
  return session->typed_before_conversation();
}

// Gives the job's terminal the first candidate no other terminal holds and
// stores it in the terminal's transcript row. Another terminal of the agent
// in the same folder may have begun a conversation too: the registry's claim
// lock keeps two discoveries from taking the same one.
Claim claim_session(const SessionDiscoveryJob& job, const std::vector<std::string>& candidates) {
  auto& registry = *job.registry;
  std::lock_guard claiming(registry.claim_mutex);
  const auto terminal = registry.find(job.terminal_id, job.instance_id);
  const auto has_input = terminal_has_input(job);
  if (!terminal || !has_input) return Claim::ended;
  if (!*has_input) return Claim::not_yet;
  std::set<std::string, std::less<>> held;
  for (const auto& other : registry.list()) {
    if (other == terminal) continue;
    if (auto id = other->agent_session_id()) held.insert(std::move(*id));
  }
  const auto free = std::ranges::find_if(candidates, [&](const std::string& id) { return !held.contains(id); });
  if (free == candidates.end()) return Claim::not_yet;
  if (!is_valid_agent_session_id(*free)) return Claim::ended;
  const auto snapshot = terminal->take_conversation(*free, whole_output_bytes);
  if (!snapshot) return Claim::ended;
  if (!job.database) return Claim::taken;
  // A storage failure leaves the session on the terminal; its final save stores it.
  static_cast<void>(
      upsert_terminal_transcript(*job.database, TerminalTranscript{.workspace_id = snapshot->workspace_id,
                                                                   .terminal_id = snapshot->id,
                                                                   .output = snapshot->output,
                                                                   .updated_at = support::now_rfc3339(),
                                                                   .agent = match_agent_program_name(job.kind),
                                                                   .agent_session_id = *free,
                                                                   .has_user_input = snapshot->has_user_input}));
  return Claim::taken;
}

// The entries of the database's folder whose changes say nothing of the
// agent's writes: SQLite's shared-memory index beside the database, which
// the look itself resets when no agent has the database open (every write of
// an agent goes to the database or its log).
std::vector<std::string> shared_index_entries(std::string_view kind) {
  const auto store = agent_session_store(kind);
  if (!store) return {};
  return {store->filename().string() + "-shm"};
}

// Looks in the agent's database whenever its folder changes once the
// terminal was written to, until a conversation not there at the start is
// taken, the bound passes or the discovery is asked to finish (after one
// last look).
void discover_in_database(const SessionDiscoveryJob& job, const std::stop_token& finish) {
  const auto deadline = std::chrono::steady_clock::now() + discovery_bound;
  StoreWatch store(agent_session_folder(job.kind), shared_index_entries(job.kind));
  while (true) {
    store.follow();
    const bool last = finish.stop_requested() || std::chrono::steady_clock::now() >= deadline;
    const auto has_input = terminal_has_input(job);
    if (!has_input) return;
    // Before the first message the agent has begun nothing to find: the
    // store is not read for the writes of the user's other agents.
    if (*has_input) {
      std::vector<std::string> fresh;
      for (const auto& session : list_agent_sessions(job.kind, job.working_folder)) {
        if (!job.known_sessions.contains(session)) fresh.push_back(session);
      }
      if (!fresh.empty() && claim_session(job, fresh) != Claim::not_yet) return;
    }
    if (last) return;
    store.wait_until(deadline, finish);
  }
}

std::optional<KeptTerminal> kept_terminal(const SessionDiscoveryJob& job) {
  return job.handle ? job.handle->kept_terminal() : std::nullopt;
}

// The sessions of Cline's history that may be the job's terminal's, the likeliest first.
std::vector<std::string> terminal_sessions_in_history(const SessionDiscoveryJob& job, const std::string& history,
                                                      std::span<const std::uint32_t> process_ids) {
  return cline_sessions_of_terminal(
      history, {.process_ids = process_ids, .folder = job.working_folder, .started_at = job.started_at});
}

// Stores a conversation found after the terminal's stop: on the stopped
// terminal when it is still listed, else in its transcript row alone.
void store_found_after_stop(const SessionDiscoveryJob& job, const KeptTerminal& kept,
                            const std::vector<std::string>& candidates) {
  if (candidates.empty() || claim_session(job, candidates) != Claim::ended || !job.database) return;
  const auto& session = candidates.front();
  if (job.registry->find(job.terminal_id, job.instance_id) || !is_valid_agent_session_id(session)) return;
  auto row = load_terminal_transcript(*job.database, kept.workspace_id, job.terminal_id);
  if (!row || names_a_conversation(row->agent_session_id)) return;
  row->agent_session_id = session;
  row->agent = match_agent_program_name(job.kind);
  row->updated_at = support::now_rfc3339();
  static_cast<void>(upsert_terminal_transcript(*job.database, *row));
}

// Reads the agent's history once it has written a conversation after the
// terminal was written to, and takes the entry of the terminal's processes.
// A discovery asked to finish reads no more and cancels a read under way:
// whoever asks is about to stop or restart the terminal and must not wait.
// A stop that kept the terminal's processes instead lets the read end (the
// listing takes the agent seconds), or makes one, after the stop.
void discover_in_history(const SessionDiscoveryJob& job, const std::stop_token& finish) {
  const auto deadline = std::chrono::steady_clock::now() + discovery_bound;
  StoreWatch store(agent_session_folder(job.kind));
  const platform::CancelFlag cancel;
  const std::stop_callback cancel_on_finish(finish, [cancel, &job] {
    if (!kept_terminal(job)) cancel.set();
  });
  const std::stop_token abandon = job.handle ? job.handle->abandon_token() : std::stop_token();
  const std::stop_callback cancel_on_abandon(abandon, [cancel] { cancel.set(); });
  store.follow();
  // A terminal written to before the watch began may have had its
  // conversation written unseen (a discovery that starts late): the first
  // pass reads the history then. Asked after the watch began, so that input
  // coming later is followed by writes the watch sees.
  bool written = terminal_has_input(job).value_or(false);
  for (int reads = 0; reads < max_history_reads;) {
    written = store.follow() || written;
    const auto kept = kept_terminal(job);
    if ((finish.stop_requested() && !kept) || abandon.stop_requested() || std::chrono::steady_clock::now() >= deadline)
      return;
    const auto has_input = kept ? std::optional(true) : terminal_has_input(job);
    if (!has_input) return;
    if ((written || kept) && *has_input) {
      ++reads;
      written = false;
      const auto history = read_cline_history(job.working_folder, cancel);
      // A stop during the read kept the processes it is matched against.
      if (const auto kept_now = kept_terminal(job)) {
        if (!history) return;
        store_found_after_stop(job, *kept_now, terminal_sessions_in_history(job, *history, kept_now->process_ids));
        return;
      }
      const auto pids = list_terminal_job_process_ids(*job.registry, job.terminal_id);
      if (history && pids) {
        const auto candidates = terminal_sessions_in_history(job, *history, *pids);
        if (!candidates.empty() && claim_session(job, candidates) != Claim::not_yet) return;
      }
      continue;
    }
    written = store.wait_until(deadline, finish) || written;
  }
}

}  // namespace

void run_session_discovery(const SessionDiscoveryJob& job, const std::stop_token& finish) {
  if (is_watched_session_store(job.kind)) {
    discover_in_database(job, finish);
  } else if (is_discovered_session_store(job.kind)) {
    discover_in_history(job, finish);
  }
}

}  // namespace brindlemoor::terminals
