#include "terminals/terminal_registry.hpp"

#include "terminals/terminal_errors.hpp"
#include "terminals/terminal_output.hpp"
#include "terminals/unicode_text.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace brindlemoor::terminals {
namespace {

constexpr std::uint64_t output_base_step = std::uint64_t{1} << 32U;
constexpr std::size_t whole_output = std::numeric_limits<std::size_t>::max();
constexpr std::array<std::string_view, 5> terminal_status_words = {"starting", "waiting-input", "running", "exited",
                                                                   "unavailable"};

enum class Taking : std::uint8_t { for_removal, for_stop };

// A removal waits for a stop in progress on the id: the stop has the session
// out while it tears it down and then puts the stopped copy back, which a
// removal that found nothing meanwhile would leave listed for good.
std::optional<TerminalSession> take_session(TerminalRegistry& registry, const std::string& terminal_id, Taking taking,
                                            const std::optional<support::Uuid>& instance = std::nullopt) {
  std::unique_lock lock(registry.mutex);
  if (taking == Taking::for_removal) {
    while (registry.stopping.contains(terminal_id)) {
      registry.wait_for_change(lock, std::chrono::steady_clock::now() + std::chrono::seconds(1));
    }
  }
  const auto found = registry.sessions.find(terminal_id);
  if (found == registry.sessions.end() || (instance && found->second.instance_id != *instance)) return std::nullopt;
  if (taking == Taking::for_stop) registry.stopping.insert(terminal_id);
  auto node = registry.sessions.extract(found);
  return std::move(node.mapped());
}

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
  request_finish();
  std::unique_lock lock(done_mutex_);
  done_changed_.wait(lock, [this] { return done_; });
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

DiscoveryThreads::~DiscoveryThreads() { stop_all(); }

void DiscoveryThreads::start(std::shared_ptr<SessionDiscoveryHandle> handle,
                             std::function<void(std::stop_token)> body) {
  std::vector<Running> finished;
  std::lock_guard lock(mutex_);
  // The threads of finished discoveries are at most returning: joined outside the lock.
  for (auto it = running_.begin(); it != running_.end();) {
    if (it->handle->is_done()) {
      finished.push_back(std::move(*it));
      it = running_.erase(it);
    } else {
      ++it;
    }
  }
  Running entry{std::move(handle), std::stop_source(), OwnedThread()};
  entry.thread = OwnedThread(std::thread([body = std::move(body), token = entry.stop.get_token()] { body(token); }));
  running_.push_back(std::move(entry));
}

void DiscoveryThreads::stop_all() {
  std::vector<Running> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(running_);
  }
  for (auto& entry : taken) entry.stop.request_stop();
  taken.clear();
}

std::uint64_t TerminalRegistry::take_output_base() {
  const std::uint64_t base = next_output_base;
  next_output_base =
      base >= std::numeric_limits<std::uint64_t>::max() - output_base_step + 1 ? 0 : base + output_base_step;
  return base;
}

void TerminalRegistry::signal_change() {
  change_counter_.fetch_add(1);
  changed_.notify_all();
}

bool TerminalRegistry::wait_for_change(std::unique_lock<std::mutex>& lock,
                                       std::chrono::steady_clock::time_point deadline) {
  return changed_.wait_until(lock, deadline) == std::cv_status::no_timeout;
}

std::span<const std::string_view> enum_names(support::Tag<TerminalStatus>) { return terminal_status_words; }

std::string_view terminal_status_text(TerminalStatus status) {
  return terminal_status_words[static_cast<std::size_t>(status)];
}

bool is_agent_run_key(std::string_view workspace_key) {
  return workspace_key.starts_with(agent_run_key_prefix) || workspace_key.starts_with(agent_run_preview_key_prefix);
}

bool is_global_or_agent_run_key(std::string_view workspace_key) {
  return workspace_key == global_terminal_key || is_agent_run_key(workspace_key);
}

bool is_running_workspace_session(const TerminalSession& session) {
  return is_live_status(session.status) && !is_global_or_agent_run_key(session.launch.workspace_id);
}

TerminalSnapshot make_terminal_snapshot(const TerminalSession& session, std::size_t limit) {
  const auto& launch = session.launch;
  return TerminalSnapshot{
      .id = launch.terminal_id,
      .workspace_id = launch.workspace_id,
      .tab_id = launch.tab_id,
      .name = launch.name,
      .kind = launch.kind,
      .profile_id = launch.profile_id,
      .output = std::string(tail_on_char_boundary(session.output, limit)),
      .agent_session_id = launch.agent_session_id,
      .effort = launch.effort,
      .model = launch.model,
      .permission_mode = launch.permission_mode,
      .exit_code = session.exit_code,
      .pid = session.pid,
      .codex_update_available = session.codex_update_available,
      .has_user_input = session.has_user_input,
      .status = shown_status(session),
  };
}

std::vector<TerminalSnapshot> list_terminal_snapshots(TerminalRegistry& registry) {
  std::lock_guard lock(registry.mutex);
  std::vector<TerminalSnapshot> snapshots;
  for (const auto& [id, session] : registry.sessions)
    snapshots.push_back(make_terminal_snapshot(session, whole_output));
  return snapshots;
}

std::expected<TerminalSnapshot, ipc::CommandError> snapshot_terminal_session(TerminalRegistry& registry,
                                                                             const std::string& terminal_id) {
  std::lock_guard lock(registry.mutex);
  const auto found = registry.sessions.find(terminal_id);
  if (found == registry.sessions.end()) return std::unexpected(terminal_not_found());
  return make_terminal_snapshot(found->second, whole_output);
}

std::vector<TerminalSnapshot> list_desktop_terminal_snapshots(TerminalRegistry& registry) {
  std::lock_guard lock(registry.mutex);
  std::vector<TerminalSnapshot> snapshots;
  for (const auto& [id, session] : registry.sessions) {
    const bool agent_run = is_agent_run_key(session.launch.workspace_id);
    snapshots.push_back(make_terminal_snapshot(session, agent_run ? desktop_output_limit : 0));
  }
  return snapshots;
}

std::vector<std::string> list_running_workspace_ids(TerminalRegistry& registry) {
  std::vector<std::string> keys;
  {
    std::lock_guard lock(registry.mutex);
    for (const auto& [id, session] : registry.sessions) {
      if (is_running_workspace_session(session)) keys.push_back(session.launch.workspace_id);
    }
  }
  std::ranges::sort(keys);
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

void wait_for_terminal_discovery(TerminalRegistry& registry, const std::string& terminal_id) {
  // Looked up under the map's lock, waited for without it.
  if (const auto handle = registry.discoveries.find(terminal_id)) handle->wait_done();
}

void terminate_terminal_session(TerminalSession& session) {
  // Every failure here is ignored: the session is gone from the registry either way.
  if (session.job) static_cast<void>(session.job->terminate());
  if (session.child_killer) static_cast<void>(session.child_killer->kill());
  session.input_writer.reset();
  // No reader of the output may hold the terminal's reader up any more.
  if (session.output_fan_out) session.output_fan_out->let_go();
  // Closing the terminal wakes the reader, so that it ends.
  session.console_master.reset();
  session.reader_thread.join();
  session.exit_watcher_thread.join();
  session.child_killer.reset();
  // With both threads gone this is the job's last holder: the program is
  // reaped and its process descriptor closed, also for a stopped copy kept
  // for its output.
  session.job.reset();
}

void remove_terminal_session(TerminalRegistry& registry, const std::string& terminal_id) {
  wait_for_terminal_discovery(registry, terminal_id);
  auto session = take_session(registry, terminal_id, Taking::for_removal);
  if (!session) return;
  terminate_terminal_session(*session);
  session.reset();
  registry.signal_change();
}

std::optional<support::Uuid> terminal_session_instance(TerminalRegistry& registry, const std::string& terminal_id) {
  std::lock_guard lock(registry.mutex);
  const auto found = registry.sessions.find(terminal_id);
  if (found == registry.sessions.end()) return std::nullopt;
  return found->second.instance_id;
}

std::optional<TerminalStart> terminal_session_start(TerminalRegistry& registry, const std::string& terminal_id) {
  std::lock_guard lock(registry.mutex);
  const auto found = registry.sessions.find(terminal_id);
  if (found == registry.sessions.end() || !found->second.started_pid) return std::nullopt;
  return TerminalStart{found->second.instance_id, *found->second.started_pid};
}

void remove_terminal_session_instance(TerminalRegistry& registry, const std::string& terminal_id,
                                      const support::Uuid& instance) {
  wait_for_terminal_discovery(registry, terminal_id);
  auto session = take_session(registry, terminal_id, Taking::for_removal, instance);
  if (!session) return;
  terminate_terminal_session(*session);
  session.reset();
  registry.signal_change();
}

std::expected<void, ipc::CommandError> stop_terminal_session(TerminalRegistry& registry,
                                                             const std::string& terminal_id) {
  wait_for_terminal_discovery(registry, terminal_id);
  auto session = take_session(registry, terminal_id, Taking::for_stop);
  if (!session) return std::unexpected(terminal_not_found());
  terminate_terminal_session(*session);
  if (session->launch.workspace_id == global_terminal_key) {
    session.reset();
    {
      std::lock_guard lock(registry.mutex);
      registry.stopping.erase(terminal_id);
    }
    registry.signal_change();
    return {};
  }
  // The agent has ended: its configuration files go back to what they were.
  session->launch.config_guard.reset();
  session->status = TerminalStatus::exited;
  session->exit_code.reset();
  session->pid.reset();
  session->started_pid.reset();
  session->child_exited = true;
  session->reader_finished = true;
  std::optional<TerminalSession> replaced;
  {
    std::lock_guard lock(registry.mutex);
    auto& slot = registry.sessions[terminal_id];
    // A session started meanwhile under this id gives way to the stopped copy.
    if (slot.job || slot.console_master) replaced = std::move(slot);
    slot = std::move(*session);
    registry.stopping.erase(terminal_id);
  }
  // Its program and threads end with it rather than run on unlisted.
  if (replaced) terminate_terminal_session(*replaced);
  replaced.reset();
  registry.signal_change();
  return {};
}

void stop_workspace_terminals(TerminalRegistry& registry, std::string_view workspace_key) {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(registry.mutex);
    for (const auto& [id, session] : registry.sessions) {
      if (session.launch.workspace_id == workspace_key) ids.push_back(session.launch.terminal_id);
    }
  }
  for (const auto& id : ids) wait_for_terminal_discovery(registry, id);
  std::vector<TerminalSession> taken;
  {
    std::lock_guard lock(registry.mutex);
    for (auto it = registry.sessions.begin(); it != registry.sessions.end();) {
      if (it->second.launch.workspace_id == workspace_key) {
        taken.push_back(std::move(it->second));
        it = registry.sessions.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& session : taken) terminate_terminal_session(session);
  taken.clear();
  registry.signal_change();
}

void shutdown_all_terminals(TerminalRegistry& registry) {
  registry.discovery_threads.stop_all();
  for (const auto& handle : registry.discoveries.all()) handle->wait_done();
  std::map<std::string, TerminalSession> taken;
  {
    std::lock_guard lock(registry.mutex);
    taken.swap(registry.sessions);
  }
  for (auto& [id, session] : taken) terminate_terminal_session(session);
  taken.clear();
  registry.signal_change();
}

}  // namespace brindlemoor::terminals
