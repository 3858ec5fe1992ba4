#pragma once
// Every terminal the application runs, in one registry kept for the whole
// run in the application state: the sessions by terminal id, the offset at
// which the next start's output begins, and the running session
// discoveries, so that no terminal is torn down while a discovery still
// works on it.
//
// Lock order: the terminal service's operation lock first, then a session's
// writer lock, then the registry mutex, then a session's lock, then the
// database. The discovery map's lock is never held while another lock is
// taken or while waiting.

#include "ipc/command_error.hpp"
#include "support/threads/owned_threads.hpp"
#include "terminals/sessions/terminal_session.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace brindlemoor::terminals {

// What a discovery that goes on past its terminal's stop keeps of the
// terminal: the processes of its job at the stop, which the agent's listing
// names, and where its transcript row is.
struct KeptTerminal {
  std::vector<std::uint32_t> process_ids;
  std::string workspace_id;
};

// Shared by a discovery job and the map entry that announces it.
class SessionDiscoveryHandle {
 public:
  // `outlives_stop`: the job reads a listing that takes the agent seconds to
  // print, and may finish that read after its terminal has stopped.
  explicit SessionDiscoveryHandle(bool outlives_stop = false) : outlives_stop_(outlives_stop) {}

  // Called by the job when it starts on its thread.
  void set_runner(std::thread::id runner);
  void mark_done();
  bool is_done() const;
  // Returns at once on the job's own thread or once the job goes on without
  // its terminal (keep_terminal); otherwise asks the job to finish (one last
  // look, no more waiting for the agent) and returns once it is done:
  // whoever waits is about to stop, restart or save the terminal.
  void wait_done() const;
  // Raised by wait_done() and keep_terminal(); the job watches it.
  std::stop_token finish_token() const { return finish_.get_token(); }
  void request_finish() const { finish_.request_stop(); }
  // Raised at shutdown: the job ends at once, also past its terminal's stop.
  std::stop_token abandon_token() const { return abandon_.get_token(); }
  void request_abandon() const;

  bool outlives_stop() const { return outlives_stop_; }
  // A stop hands the job what it keeps of the terminal: the job finishes its
  // read without the terminal, stores what it finds, and nobody waits for it.
  void keep_terminal(KeptTerminal kept);
  std::optional<KeptTerminal> kept_terminal() const;

 private:
  const bool outlives_stop_;
  mutable std::stop_source finish_;
  mutable std::stop_source abandon_;
  mutable std::mutex kept_mutex_;
  std::optional<KeptTerminal> kept_;
  mutable std::mutex runner_mutex_;
  std::optional<std::thread::id> runner_;
  mutable std::mutex done_mutex_;
  mutable std::condition_variable done_changed_;
  bool done_ = false;
};

struct SessionDiscoveryEntry {
  std::string kind;
  std::string folder;  // normalised
  std::shared_ptr<SessionDiscoveryHandle> handle;
};

class SessionDiscoveryMap {
 public:
  // Replaces an entry of the same terminal id; purges the entries that are done.
  void register_discovery(const std::string& terminal_id, SessionDiscoveryEntry entry);
  std::shared_ptr<SessionDiscoveryHandle> find(const std::string& terminal_id) const;
  std::vector<std::shared_ptr<SessionDiscoveryHandle>> all() const;
  // The handles of the entries for this kind and normalised folder.
  std::vector<std::shared_ptr<SessionDiscoveryHandle>> matching(std::string_view kind, std::string_view folder) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, SessionDiscoveryEntry> entries_;
};

class TerminalRegistry {
 public:
  // `first_output_base`: where the first start's output begins.
  explicit TerminalRegistry(std::uint64_t first_output_base = 0) : next_output_base_(first_output_base) {}
  // Whatever is still registered is torn down, so that no session's threads
  // are left waiting on a terminal nobody closes.
  ~TerminalRegistry();
  TerminalRegistry(const TerminalRegistry&) = delete;
  TerminalRegistry& operator=(const TerminalRegistry&) = delete;

  SessionDiscoveryMap discoveries;
  // The threads the session discoveries run on: each is stopped (its pauses
  // cut short) and joined at shutdown, or joined once its discovery is done.
  support::OwnedThreads discovery_threads;
  // Held by a discovery while it gives its terminal a conversation, so that
  // two never take the same one; taken before the registry's mutex.
  std::mutex claim_mutex;

  // The session registered under the id; with `instance`, only that start of it.
  std::shared_ptr<TerminalSession> find(const std::string& terminal_id,
                                        const std::optional<support::Uuid>& instance = std::nullopt) const;
  // Every session, in byte order of the terminal id.
  std::vector<std::shared_ptr<TerminalSession>> list() const;

  // Where a new session's output begins; advances by 2^32 per start.
  std::uint64_t take_output_base();
  // Registers the session under the id and returns the one it replaced, if
  // any. Once the shutdown has begun nothing is registered any more: the
  // refusal is terminals_stopping(), and the caller tears its session down.
  std::expected<std::shared_ptr<TerminalSession>, ipc::CommandError> replace(const std::string& terminal_id,
                                                                             std::shared_ptr<TerminalSession> session);

  // Begins the shutdown: from here on replace() refuses, so that a start
  // still under way on another thread cannot leave a session behind the
  // shutdown's taking of them all. Never undone.
  void begin_shutdown();
  bool shutting_down() const;

  enum class Taking : std::uint8_t { for_removal, for_stop };
  // Takes the session out (with `instance`, only that start of it). A
  // removal first waits for a stop in progress on the id: the stop has the
  // session out while it tears it down and then puts the stopped copy back,
  // which a removal that found nothing meanwhile would leave listed for good.
  std::shared_ptr<TerminalSession> take(const std::string& terminal_id, Taking taking,
                                        const std::optional<support::Uuid>& instance = std::nullopt);
  // Takes the session out only while it is still the one registered.
  bool take_exact(const std::string& terminal_id, const TerminalSession& session);
  // Ends a stop taken out with Taking::for_stop, putting `stopped` back when
  // given; returns a session started meanwhile under the id, which gives way.
  std::shared_ptr<TerminalSession> end_stop(const std::string& terminal_id, std::shared_ptr<TerminalSession> stopped);
  // Takes out every session with that workspace key; every session with none.
  std::vector<std::shared_ptr<TerminalSession>> take_workspace(std::string_view workspace_key);
  std::vector<std::shared_ptr<TerminalSession>> take_all();

 private:
  // Guards the map, the next output base and the stops in progress; a
  // session's own fields are behind its own lock.
  mutable std::mutex mutex_;
  std::condition_variable stops_changed_;
  std::map<std::string, std::shared_ptr<TerminalSession>> sessions_;
  std::uint64_t next_output_base_;
  bool shutting_down_ = false;
  // The terminal ids whose stop has taken the session out and not yet put
  // the stopped copy back.
  std::set<std::string, std::less<>> stopping_;
};

std::vector<TerminalSnapshot> list_terminal_snapshots(TerminalRegistry& registry);
// The full snapshot, or TERMINAL_NOT_FOUND.
std::expected<TerminalSnapshot, ipc::CommandError> snapshot_terminal_session(TerminalRegistry& registry,
                                                                             const std::string& terminal_id);
// For the desktop snapshot: the last 16,000 bytes of output of agent-run
// terminals, no output of any other.
std::vector<TerminalSnapshot> list_desktop_terminal_snapshots(TerminalRegistry& registry);
// The keys of workspaces with a live terminal of their own, sorted, once each.
std::vector<std::string> list_running_workspace_ids(TerminalRegistry& registry);

// A discovery that may outlive the terminal's stop goes on without it once
// the terminal was written to: it keeps the processes of the terminal's job.
void keep_discovery_past_stop(TerminalRegistry& registry, const std::string& terminal_id);
// Returns when no session discovery works on the terminal, or when the one
// that does goes on without it.
void wait_for_terminal_discovery(TerminalRegistry& registry, const std::string& terminal_id);

// Takes the session out (when there is one) and tears it down; always
// succeeds. A stop in progress on the id is waited for, so that its stopped
// copy is what goes.
void remove_terminal_session(TerminalRegistry& registry, const std::string& terminal_id);
// Which start of the terminal id runs now; none without a session.
std::optional<support::Uuid> terminal_session_instance(TerminalRegistry& registry, const std::string& terminal_id);
// Which start of the terminal id is registered and the process id its
// program started with, also once the program has ended; none without a
// session or for a stopped copy.
std::optional<TerminalStart> terminal_session_start(TerminalRegistry& registry, const std::string& terminal_id);
// As remove_terminal_session, but only while the session is still that start
// of the terminal id: a later start under the same id stays untouched.
void remove_terminal_session_instance(TerminalRegistry& registry, const std::string& terminal_id,
                                      const support::Uuid& instance);
// Tears the session down and keeps a stopped copy with its output, except
// for the global terminal; TERMINAL_NOT_FOUND for an unknown id.
std::expected<void, ipc::CommandError> stop_terminal_session(TerminalRegistry& registry,
                                                             const std::string& terminal_id);
// Takes every session with that workspace key out and tears it down.
void stop_workspace_terminals(TerminalRegistry& registry, std::string_view workspace_key);
// At application exit, once: begins the registry's shutdown, so that no
// start registers a terminal any more, and returns when every session's and
// every discovery's thread has ended.
void shutdown_all_terminals(TerminalRegistry& registry);

}  // namespace brindlemoor::terminals
