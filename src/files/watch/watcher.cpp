#include "files/watch/watcher.hpp"

#include "files/workspace/file_revision.hpp"
#include "platform/process/unique_fd.hpp"
#include "support/random/uuid.hpp"
#include "workspaces/records/record_ids.hpp"
#include "workspaces/records/workspace_lookups.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

namespace brindlemoor::files {

namespace fs = std::filesystem;
using support::field;
using support::RecordReader;
using support::UnknownKeys;

const RecordReader<StartWorkspaceWatcherRequest>& record_reader(support::Tag<StartWorkspaceWatcherRequest>) {
  using R = StartWorkspaceWatcherRequest;
  static const RecordReader<R> reader("StartWorkspaceWatcherRequest", UnknownKeys::ignore,
                                      {field("workspaceId", &R::workspace_id), field("debounceMs", &R::debounce_ms)});
  return reader;
}

const RecordReader<PollWorkspaceWatcherRequest>& record_reader(support::Tag<PollWorkspaceWatcherRequest>) {
  using R = PollWorkspaceWatcherRequest;
  static const RecordReader<R> reader(
      "PollWorkspaceWatcherRequest", UnknownKeys::ignore,
      {field("workspaceId", &R::workspace_id), field("watcherId", &R::watcher_id), field("timeoutMs", &R::timeout_ms)});
  return reader;
}

const RecordReader<StopWorkspaceWatcherRequest>& record_reader(support::Tag<StopWorkspaceWatcherRequest>) {
  using R = StopWorkspaceWatcherRequest;
  static const RecordReader<R> reader("StopWorkspaceWatcherRequest", UnknownKeys::ignore,
                                      {field("workspaceId", &R::workspace_id), field("watcherId", &R::watcher_id)});
  return reader;
}

namespace {

constexpr std::uint64_t default_debounce_ms = 75;
constexpr std::uint64_t longest_debounce_ms = 5000;
constexpr std::uint64_t longest_watch_wait_ms = 30000;
constexpr std::size_t longest_root_bytes = 32768;
constexpr std::uint64_t largest_revisioned_file = 33554432;
constexpr std::string_view overflow_text = "workspace watcher queue overflowed; rescan the workspace";

// The revision of a reported file, when it is still a regular file of at
// most 32 MiB inside the workspace. Opened without waiting, so that a pipe
// or device put in its place cannot hold the poll.
std::optional<std::string> current_revision(const fs::path& root, const std::string& relative) {
  std::error_code error;
  const fs::path canonical = fs::canonical(root / relative, error);
  if (error) return std::nullopt;
  auto below = relative_path_under_root(root, canonical);
  if (!below || below->empty()) return std::nullopt;
  struct stat found {};
  if (::stat(canonical.c_str(), &found) != 0 || !S_ISREG(found.st_mode)) return std::nullopt;
  platform::UniqueFd file(::open(canonical.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) return std::nullopt;
  struct stat metadata {};
  if (::fstat(file.get(), &metadata) != 0 || !S_ISREG(metadata.st_mode)) return std::nullopt;
  if (static_cast<std::uint64_t>(metadata.st_size) > largest_revisioned_file) return std::nullopt;
  auto revision = sha256_fd_hex(file.get());
  if (!revision) return std::nullopt;
  return std::move(*revision);
}

std::expected<void, std::string> check_watcher_id(std::string_view id) {
  if (id.empty() || id.size() > 64 || !support::parse_uuid(id)) {
    return std::unexpected(std::string("workspace watcher id is invalid"));
  }
  return {};
}

}  // namespace

std::span<const std::string_view> enum_names(support::Tag<WatchChangeType>) {
  static constexpr std::array<std::string_view, 4> names{"created", "modified", "removed", "renamed"};
  return names;
}

const support::RecordReader<WatchChangeKind>& record_reader(support::Tag<WatchChangeKind>) {
  using R = WatchChangeKind;
  static const support::RecordReader<R> reader(
      "WatchChangeKind", support::UnknownKeys::ignore,
      {support::field("type", &R::type),
       support::left_out_when(support::defaulted_field("from", &R::from, std::string()),
                              [](const R& kind) { return kind.type != WatchChangeType::renamed; })});
  return reader;
}

const support::RecordReader<WorkspaceWatchEvent>& record_reader(support::Tag<WorkspaceWatchEvent>) {
  using R = WorkspaceWatchEvent;
  using support::field;
  static const support::RecordReader<R> reader(
      "WorkspaceWatchEvent", support::UnknownKeys::ignore,
      {field("path", &R::path), field("kind", &R::kind), field("revision", &R::revision)});
  return reader;
}

const support::RecordReader<StartWorkspaceWatcherResponse>& record_reader(support::Tag<StartWorkspaceWatcherResponse>) {
  using R = StartWorkspaceWatcherResponse;
  static const support::RecordReader<R> reader(
      "StartWorkspaceWatcherResponse", support::UnknownKeys::ignore,
      {support::field("watcherId", &R::watcher_id), support::field("workspacePath", &R::workspace_path)});
  return reader;
}

const support::RecordReader<PollWorkspaceWatcherResponse>& record_reader(support::Tag<PollWorkspaceWatcherResponse>) {
  using R = PollWorkspaceWatcherResponse;
  using support::field;
  static const support::RecordReader<R> reader(
      "PollWorkspaceWatcherResponse", support::UnknownKeys::ignore,
      {field("events", &R::events), field("timedOut", &R::timed_out), field("stopped", &R::stopped),
       support::derived_field<R>("error",
                                 [](const R& response) {
                                   return response.rescan_required ? std::optional<std::string>(overflow_text)
                                                                   : std::nullopt;
                                 }),
       field("rescanRequired", &R::rescan_required)});
  return reader;
}

nlohmann::ordered_json to_json(const StartWorkspaceWatcherResponse& response) {
  return support::write_record<nlohmann::ordered_json>(response);
}

nlohmann::ordered_json to_json(const PollWorkspaceWatcherResponse& response) {
  return support::write_record<nlohmann::ordered_json>(response);
}

WorkspaceWatcher::WorkspaceWatcher(std::string workspace_id, fs::path root, std::uint64_t debounce_ms)
    : workspace_id_(std::move(workspace_id)), root_(std::move(root)) {
  state_.debounce_ms = debounce_ms;
}

void WorkspaceWatcher::forward(platform::WatchNotice notice) {
  // Flagged before it is offered: the poll it wakes must find the flag. A
  // full queue wakes the poll by itself.
  if (std::holds_alternative<platform::WatchOverflow>(notice)) overflow_ = true;
  if (queue_.try_push(std::move(notice)) != BoundedQueue<WatchQueueItem>::Offer::placed) overflow_ = true;
}

void WorkspaceWatcher::attach(std::unique_ptr<platform::RecursiveWatcher> watcher) {
  std::lock_guard lock(platform_mutex_);
  platform_ = std::move(watcher);
}

void WorkspaceWatcher::stop() {
  stopped_ = true;
  std::unique_ptr<platform::RecursiveWatcher> platform;
  {
    std::lock_guard lock(platform_mutex_);
    platform = std::move(platform_);
  }
  platform.reset();  // joins the event thread: nothing is offered after this
  queue_.close_sending();
}

std::uint64_t WorkspaceWatcher::clock_ms() const {
  const auto elapsed = std::chrono::steady_clock::now() - started_;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

std::expected<void, std::string> WorkspaceWatcher::ingest(WatchQueueItem item, std::uint64_t now) {
  if (auto* failure = std::get_if<std::string>(&item)) return std::unexpected(std::move(*failure));
  if (std::holds_alternative<platform::WatchOverflow>(item)) return {};  // flagged as it came
  std::lock_guard lock(state_mutex_);
  merge_watch_event(state_, root_, std::get<platform::WatchEvent>(item), now);
  return {};
}

std::expected<PollWorkspaceWatcherResponse, std::string> WorkspaceWatcher::collect(std::uint64_t timeout_ms) {
  if (stopped_) return PollWorkspaceWatcherResponse{{}, false, true, false};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    const std::uint64_t now = clock_ms();
    while (auto item = queue_.try_pop()) {
      if (auto ingested = ingest(std::move(*item), now); !ingested) return std::unexpected(ingested.error());
    }
    const bool overflowed = overflow_.exchange(false);
    std::vector<WorkspaceWatchEvent> events;
    {
      std::lock_guard lock(state_mutex_);
      events = collect_due_changes(state_, now);
    }
    for (auto& event : events) {
      if (event.kind.type != WatchChangeType::removed) event.revision = current_revision(root_, event.path);
    }
    if (overflowed || !events.empty()) {
      const bool none = events.empty();
      return PollWorkspaceWatcherResponse{std::move(events), none, false, overflowed};
    }
    const auto current = std::chrono::steady_clock::now();
    if (current >= deadline) return PollWorkspaceWatcherResponse{{}, true, false, false};
    auto wake_at = deadline;
    {
      std::lock_guard lock(state_mutex_);
      if (const auto due = next_due_at(state_)) wake_at = std::min(wake_at, started_ + std::chrono::milliseconds(*due));
    }
    auto waited = queue_.pop_until(wake_at);
    if (waited.item) {
      if (auto ingested = ingest(std::move(*waited.item), clock_ms()); !ingested) {
        return std::unexpected(ingested.error());
      }
    } else if (waited.closed) {
      return PollWorkspaceWatcherResponse{{}, false, true, false};
    }
  }
}

std::expected<void, std::string> WorkspaceWatcherRegistry::insert(const std::string& id,
                                                                  std::shared_ptr<WorkspaceWatcher> watcher) {
  const auto keep_all = [](const WorkspaceWatcher&) { return false; };
  return admit(id, max_watchers, "workspace watcher limit reached", keep_all,
               [&]() -> std::expected<std::shared_ptr<WorkspaceWatcher>, std::string> { return std::move(watcher); });
}

void WorkspaceWatcherRegistry::stop_all() {
  for (auto& [id, watcher] : take_all()) watcher->stop();
}

void WorkspaceWatcherRegistry::stop_workspace(const std::string& workspace_id) {
  for (auto& [id, watcher] : take_workspace(workspace_id)) watcher->stop();
}

std::expected<StartWorkspaceWatcherResponse, std::string> start_workspace_watcher(
    const core::ApplicationState& state, const StartWorkspaceWatcherRequest& request) {
  auto folder = workspaces::workspace_path_for_editor(state, request.workspace_id);
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (folder->native().size() > longest_root_bytes) {
    return std::unexpected(std::string("workspace path exceeds the 32 KiB limit"));
  }
  std::error_code error;
  fs::path root = fs::canonical(*folder, error);
  if (error) return std::unexpected("workspace root cannot be opened: " + error.message());
  if (!fs::is_directory(root, error)) return std::unexpected(std::string("workspace root must be a directory"));

  std::string id = support::new_uuid_text();
  const std::uint64_t debounce = std::min(request.debounce_ms.value_or(default_debounce_ms), longest_debounce_ms);
  auto watcher = std::make_shared<WorkspaceWatcher>(request.workspace_id, root, debounce);
  // The watcher stops (and joins) its platform watch before it goes, so the
  // handler may hold it plainly.
  WorkspaceWatcher* target = watcher.get();
  auto platform = platform::RecursiveWatcher::create(
      [target](platform::WatchNotice notice) { target->forward(std::move(notice)); });
  if (!platform) return std::unexpected("workspace watcher could not start: " + platform.error());
  if (auto watched = (*platform)->watch(root); !watched) {
    return std::unexpected("workspace watcher could not watch root: " + watched.error());
  }
  watcher->attach(std::move(*platform));
  if (!state.watchers) return std::unexpected(std::string("workspace watcher service is unavailable"));
  if (auto inserted = state.watchers->insert(id, watcher); !inserted) return std::unexpected(inserted.error());
  return StartWorkspaceWatcherResponse{std::move(id), root.string()};
}

std::expected<PollWorkspaceWatcherResponse, std::string> poll_workspace_watcher(
    const core::ApplicationState& state, const PollWorkspaceWatcherRequest& request) {
  if (auto folder = workspaces::workspace_path_for_editor(state, request.workspace_id); !folder) {
    return std::unexpected(std::move(folder.error()));
  }
  if (auto checked = check_watcher_id(request.watcher_id); !checked) return std::unexpected(checked.error());
  if (!state.watchers) return std::unexpected(std::string("workspace watcher service is unavailable"));
  auto watcher = state.watchers->find(request.watcher_id);
  if (!watcher) return std::unexpected(std::string("workspace watcher was not found"));
  if (watcher->workspace_id() != request.workspace_id) {
    return std::unexpected(std::string("workspace watcher does not belong to this workspace"));
  }
  return watcher->collect(std::min(request.timeout_ms.value_or(0), longest_watch_wait_ms));
}

bool stop_workspace_watcher(const core::ApplicationState& state, const StopWorkspaceWatcherRequest& request) {
  if (!workspaces::check_workspace_id(request.workspace_id) || !check_watcher_id(request.watcher_id)) return false;
  if (!state.watchers) return false;
  auto watcher = state.watchers->remove_owned(request.watcher_id, request.workspace_id);
  if (!watcher) return false;
  watcher->stop();
  return true;
}

}  // namespace brindlemoor::files
