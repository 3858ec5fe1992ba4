#include "terminals/sessions/terminal_registry.hpp"

#include "terminals/sessions/terminal_errors.hpp"
#include "terminals/sessions/transcripts.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace brindlemoor::terminals {
namespace {

constexpr std::uint64_t output_base_step = std::uint64_t{1} << 32U;
constexpr std::size_t whole_output = std::numeric_limits<std::size_t>::max();

}  // namespace

void SessionDiscoveryHandle::set_runner(std::thread::id runner) {
  std::lock_guard lock(runner_mutex_);
  runner_ = runner;
}

void SessionDiscoveryHandle::mark_done() {
  {
    std::lock_guard lock(done_mutex_);
    done_ = true;
  }
  done_changed_.notify_all();
}

bool SessionDiscoveryHandle::is_done() const {
  std::lock_guard lock(done_mutex_);
  return done_;
}

void SessionDiscoveryHandle::wait_done() const {
  {
    std::lock_guard lock(runner_mutex_);
    // The discovery job never waits for itself.
    if (runner_ == std::this_thread::get_id()) return;
  }
  if (kept_terminal()) return;
  request_finish();
  std::unique_lock lock(done_mutex_);
  done_changed_.wait(lock, [this] { return done_; });
}

void SessionDiscoveryHandle::request_abandon() const {
  abandon_.request_stop();
  request_finish();
}

void SessionDiscoveryHandle::keep_terminal(KeptTerminal kept) {
  {
    std::lock_guard lock(kept_mutex_);
    kept_ = std::move(kept);
  }
  // Kept before the finish is raised, so that the job sees it when it wakes.
  request_finish();
}

std::optional<KeptTerminal> SessionDiscoveryHandle::kept_terminal() const {
  std::lock_guard lock(kept_mutex_);
  return kept_;
}

void SessionDiscoveryMap::register_discovery(const std::string& terminal_id, SessionDiscoveryEntry entry) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [](const auto& item) { return item.second.handle->is_done(); });
  entries_.insert_or_assign(terminal_id, std::move(entry));
}

std::shared_ptr<SessionDiscoveryHandle> SessionDiscoveryMap::find(const std::string& terminal_id) const {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(terminal_id);
  return found == entries_.end() ? nullptr : found->second.handle;
}

std::vector<std::shared_ptr<SessionDiscoveryHandle>> SessionDiscoveryMap::all() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<SessionDiscoveryHandle>> handles;
  for (const auto& [id, entry] : entries_) handles.push_back(entry.handle);
  return handles;
}

std::vector<std::shared_ptr<SessionDiscoveryHandle>> SessionDiscoveryMap::matching(std::string_view kind,
                                                                                   std::string_view folder) const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<SessionDiscoveryHandle>> handles;
  for (const auto& [id, entry] : entries_) {
    if (entry.kind == kind && entry.folder == folder) handles.push_back(entry.handle);
  }
  return handles;
}

std::shared_ptr<TerminalSession> TerminalRegistry::find(const std::string& terminal_id,
                                                        const std::optional<support::Uuid>& instance) const {
  std::lock_guard lock(mutex_);
  const auto found = sessions_.find(terminal_id);
  if (found == sessions_.end() || (instance && found->second->instance() != *instance)) return nullptr;
  return found->second;
}

std::vector<std::shared_ptr<TerminalSession>> TerminalRegistry::list() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<TerminalSession>> sessions;
  sessions.reserve(sessions_.size());
  for (const auto& [id, session] : sessions_) sessions.push_back(session);
  return sessions;
}

std::uint64_t TerminalRegistry::take_output_base() {
  std::lock_guard lock(mutex_);
  const std::uint64_t base = next_output_base_;
  next_output_base_ =
      base >= std::numeric_limits<std::uint64_t>::max() - output_base_step + 1 ? 0 : base + output_base_step;
  return base;
}

TerminalRegistry::~TerminalRegistry() {
  for (const auto& session : take_all()) session->tear_down();
}

std::expected<std::shared_ptr<TerminalSession>, ipc::CommandError> TerminalRegistry::replace(
    const std::string& terminal_id, std::shared_ptr<TerminalSession> session) {
  std::lock_guard lock(mutex_);
  if (shutting_down_) return std::unexpected(terminals_stopping());
  return std::exchange(sessions_[terminal_id], std::move(session));
}

void TerminalRegistry::begin_shutdown() {
  std::lock_guard lock(mutex_);
  shutting_down_ = true;
}

bool TerminalRegistry::shutting_down() const {
  std::lock_guard lock(mutex_);
  return shutting_down_;
}

std::shared_ptr<TerminalSession> TerminalRegistry::take(const std::string& terminal_id, Taking taking,
                                                        const std::optional<support::Uuid>& instance) {
  std::unique_lock lock(mutex_);
  if (taking == Taking::for_removal) {
    stops_changed_.wait(lock, [&] { return !stopping_.contains(terminal_id); });
  }
  const auto found = sessions_.find(terminal_id);
  if (found == sessions_.end() || (instance && found->second->instance() != *instance)) return nullptr;
  if (taking == Taking::for_stop) stopping_.insert(terminal_id);
  auto session = std::move(found->second);
  sessions_.erase(found);
  return session;
}

bool TerminalRegistry::take_exact(const std::string& terminal_id, const TerminalSession& session) {
  std::lock_guard lock(mutex_);
  const auto found = sessions_.find(terminal_id);
  if (found == sessions_.end() || found->second.get() != &session) return false;
  sessions_.erase(found);
  return true;
}

std::shared_ptr<TerminalSession> TerminalRegistry::end_stop(const std::string& terminal_id,
                                                            std::shared_ptr<TerminalSession> stopped) {
  std::shared_ptr<TerminalSession> replaced;
  {
    // Changed under the mutex the removals wait with, so that none misses the wake.
    std::lock_guard lock(mutex_);
    if (stopped) replaced = std::exchange(sessions_[terminal_id], std::move(stopped));
    stopping_.erase(terminal_id);
  }
  stops_changed_.notify_all();
  return replaced;
}

std::vector<std::shared_ptr<TerminalSession>> TerminalRegistry::take_workspace(std::string_view workspace_key) {
  std::vector<std::shared_ptr<TerminalSession>> taken;
  std::lock_guard lock(mutex_);
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (it->second->workspace_key() == workspace_key) {
      taken.push_back(std::move(it->second));
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

std::vector<std::shared_ptr<TerminalSession>> TerminalRegistry::take_all() {
  std::vector<std::shared_ptr<TerminalSession>> taken;
  std::lock_guard lock(mutex_);
  for (auto& [id, session] : sessions_) taken.push_back(std::move(session));
  sessions_.clear();
  return taken;
}

std::vector<TerminalSnapshot> list_terminal_snapshots(TerminalRegistry& registry) {
  std::vector<TerminalSnapshot> snapshots;
  for (const auto& session : registry.list()) snapshots.push_back(session->snapshot(whole_output));
  return snapshots;
}

std::expected<TerminalSnapshot, ipc::CommandError> snapshot_terminal_session(TerminalRegistry& registry,
                                                                             const std::string& terminal_id) {
  const auto session = registry.find(terminal_id);
  if (!session) return std::unexpected(terminal_not_found());
  return session->snapshot(whole_output);
}

std::vector<TerminalSnapshot> list_desktop_terminal_snapshots(TerminalRegistry& registry) {
  std::vector<TerminalSnapshot> snapshots;
  for (const auto& session : registry.list()) {
    const bool agent_run = is_agent_run_key(session->workspace_key());
    snapshots.push_back(session->snapshot(agent_run ? desktop_output_limit : 0));
  }
  return snapshots;
}

std::vector<std::string> list_running_workspace_ids(TerminalRegistry& registry) {
  std::vector<std::string> keys;
  for (const auto& session : registry.list()) {
    if (session->runs_in_workspace()) keys.push_back(session->workspace_key());
  }
  std::ranges::sort(keys);
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

void wait_for_terminal_discovery(TerminalRegistry& registry, const std::string& terminal_id) {
  // Looked up under the map's lock, waited for without it.
  if (const auto handle = registry.discoveries.find(terminal_id)) handle->wait_done();
}

void keep_discovery_past_stop(TerminalRegistry& registry, const std::string& terminal_id) {
  const auto handle = registry.discoveries.find(terminal_id);
  const auto session = registry.find(terminal_id);
  if (!handle || !handle->outlives_stop() || handle->is_done() || handle->kept_terminal() || !session) return;
  const auto snapshot = session->snapshot(0);
  // Without input the agent has begun no conversation to find.
  if (!snapshot.has_user_input) return;
  auto process_ids = list_terminal_job_process_ids(registry, terminal_id);
  if (!process_ids) return;
  handle->keep_terminal({.process_ids = std::move(*process_ids), .workspace_id = snapshot.workspace_id});
}

void remove_terminal_session(TerminalRegistry& registry, const std::string& terminal_id) {
  wait_for_terminal_discovery(registry, terminal_id);
  if (const auto session = registry.take(terminal_id, TerminalRegistry::Taking::for_removal)) {
    session->tear_down();
  }
}

std::optional<support::Uuid> terminal_session_instance(TerminalRegistry& registry, const std::string& terminal_id) {
  const auto session = registry.find(terminal_id);
  if (!session) return std::nullopt;
  return session->instance();
}

std::optional<TerminalStart> terminal_session_start(TerminalRegistry& registry, const std::string& terminal_id) {
  const auto session = registry.find(terminal_id);
  if (!session) return std::nullopt;
  return session->start();
}

void remove_terminal_session_instance(TerminalRegistry& registry, const std::string& terminal_id,
                                      const support::Uuid& instance) {
  wait_for_terminal_discovery(registry, terminal_id);
  if (const auto session = registry.take(terminal_id, TerminalRegistry::Taking::for_removal, instance)) {
    session->tear_down();
  }
}

std::expected<void, ipc::CommandError> stop_terminal_session(TerminalRegistry& registry,
                                                             const std::string& terminal_id) {
  keep_discovery_past_stop(registry, terminal_id);
  wait_for_terminal_discovery(registry, terminal_id);
  auto session = registry.take(terminal_id, TerminalRegistry::Taking::for_stop);
  if (!session) return std::unexpected(terminal_not_found());
  session->tear_down();
  if (session->workspace_key() == global_terminal_key) {
    registry.end_stop(terminal_id, nullptr);
    return {};
  }
  session->keep_as_stopped();
  // A session started meanwhile under this id gives way to the stopped copy:
  // its program and threads end with it rather than run on unlisted.
  if (const auto replaced = registry.end_stop(terminal_id, session)) replaced->tear_down();
  return {};
}

void stop_workspace_terminals(TerminalRegistry& registry, std::string_view workspace_key) {
  for (const auto& session : registry.list()) {
    if (session->workspace_key() == workspace_key) wait_for_terminal_discovery(registry, session->terminal_id());
  }
  for (const auto& session : registry.take_workspace(workspace_key)) session->tear_down();
}

void shutdown_all_terminals(TerminalRegistry& registry) {
  // First: a start that registers its session after this is refused, and
  // one that registered before is taken below.
  registry.begin_shutdown();
  for (const auto& handle : registry.discoveries.all()) handle->request_abandon();
  registry.discovery_threads.stop_running();
  for (const auto& handle : registry.discoveries.all()) handle->wait_done();
  for (const auto& session : registry.take_all()) session->tear_down();
}

}  // namespace brindlemoor::terminals
