#include "thread_runtime/services/thread_services.hpp"

#include <system_error>
#include <vector>

#include "thread_runtime/per_turn/line_reader.hpp"
#include "thread_runtime/services/runtime_thread.hpp"
#include "threads/store/thread_update.hpp"

namespace brindlemoor::thread_runtime {

void ThreadUpdateSink::emit(const threads::WorkspaceThread& thread,
                            std::span<const threads::WorkspaceThreadEvent> events) {
  std::lock_guard lock(mutex_);
  if (app_ != nullptr) threads::emit_workspace_thread_update(*app_, thread, events);
}

void ThreadUpdateSink::detach() {
  std::lock_guard lock(mutex_);
  app_ = nullptr;
}

LiveRuntimes::Guard::Guard(std::shared_ptr<LiveRuntimes> live) : live_(std::move(live)) {
  std::lock_guard lock(live_->mutex_);
  ++live_->count_;
}

LiveRuntimes::Guard::~Guard() {
  if (!live_) return;
  {
    std::lock_guard lock(live_->mutex_);
    --live_->count_;
  }
  live_->changed_.notify_all();
}

std::size_t LiveRuntimes::count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

bool LiveRuntimes::wait_until_none(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return count_ == 0; });
}

ThreadRuntimeRegistry::~ThreadRuntimeRegistry() {
  for (const auto& [id, sender] : entries) static_cast<void>(sender.send(runtime_command::Stop{}));
}

std::expected<ThreadRuntimeSender, ThreadRuntimeFailure> ensure_thread_runtime(ThreadServices& services,
                                                                               const core::ApplicationState& state,
                                                                               threads::WorkspaceThread thread,
                                                                               std::filesystem::path agent_program) {
  std::lock_guard lock(services.registry.mutex);
  if (auto found = services.registry.entries.find(thread.id); found != services.registry.entries.end()) {
    return found->second;
  }
  auto [sender, receiver] = ThreadRuntimeChannel::make();
  const std::string id = thread.id;
  ThreadRuntimeContext context{LiveRuntimes::Guard(services.live),
                               services.updates,
                               std::move(receiver),
                               std::move(thread),
                               std::move(agent_program),
                               state.data_dir,
                               state.database,
                               services.browser_broker,
                               std::stop_token{}};
  const bool started = services.runtime_threads.start("thread-" + id.substr(0, 8),
                                                      [context = std::move(context)](std::stop_token stop) mutable {
                                                        context.stop = std::move(stop);
                                                        run_thread_runtime(std::move(context));
                                                      });
  if (!started) return std::unexpected(ThreadRuntimeFailure::thread_start_failed);
  services.registry.entries.insert_or_assign(id, sender);
  return sender;
}

Delivery deliver_thread_runtime_command(ThreadServices& services, std::string_view thread_id,
                                        ThreadRuntimeCommand command) {
  std::optional<ThreadRuntimeSender> sender;
  {
    std::lock_guard lock(services.registry.mutex);
    auto found = services.registry.entries.find(std::string(thread_id));
    if (found == services.registry.entries.end()) return Delivery::not_delivered;
    sender = found->second;
  }
  if (sender->send(std::move(command))) return Delivery::delivered;
  std::lock_guard lock(services.registry.mutex);
  auto stale = services.registry.entries.find(std::string(thread_id));
  // A runtime started meanwhile keeps its entry.
  if (stale != services.registry.entries.end() && stale->second.same_channel(*sender)) {
    services.registry.entries.erase(stale);
  }
  return Delivery::not_delivered;
}

std::optional<ThreadRuntimeSender> remove_thread_runtime(ThreadServices& services, std::string_view thread_id) {
  std::lock_guard lock(services.registry.mutex);
  auto found = services.registry.entries.find(std::string(thread_id));
  if (found == services.registry.entries.end()) return std::nullopt;
  ThreadRuntimeSender sender = std::move(found->second);
  services.registry.entries.erase(found);
  return sender;
}

void shut_down_thread_runtimes(ThreadServices& services, std::chrono::milliseconds limit) {
  std::vector<ThreadRuntimeSender> senders;
  {
    std::lock_guard lock(services.registry.mutex);
    for (auto& [id, sender] : services.registry.entries) senders.push_back(std::move(sender));
    services.registry.entries.clear();
  }
  for (const auto& sender : senders) static_cast<void>(sender.send(runtime_command::Stop{}));
  senders.clear();
  static_cast<void>(services.live->wait_until_none(limit));
  services.runtime_threads.stop_running();
  services.updates->detach();
}

}  // namespace brindlemoor::thread_runtime
