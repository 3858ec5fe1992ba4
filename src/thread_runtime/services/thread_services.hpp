#pragma once
// The managed state of the thread runtimes (`services` of the thread
// commands, `threadServices` of the routine and binding commands): the
// registry of live runtimes and what every runtime shares.

#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/application_state.hpp"
#include "ipc/app_handle.hpp"
#include "support/threads/keyed_locks.hpp"
#include "support/threads/owned_threads.hpp"
#include "thread_runtime/services/browser_bridge.hpp"
#include "thread_runtime/services/runtime_commands.hpp"
#include "threads/store/thread_events.hpp"
#include "threads/store/workspace_thread.hpp"

namespace brindlemoor::thread_runtime {

// Where runtimes announce thread updates. Detached at shutdown, after which
// a runtime still ending announces nothing.
class ThreadUpdateSink {
 public:
  explicit ThreadUpdateSink(ipc::AppHandle& app) : app_(&app) {}
  void emit(const threads::WorkspaceThread& thread, std::span<const threads::WorkspaceThreadEvent> events);
  void detach();

 private:
  std::mutex mutex_;
  ipc::AppHandle* app_;
};

// Counts the runtime threads still running, so that shutdown can wait for
// their children to end.
class LiveRuntimes {
 public:
  class Guard {
   public:
    explicit Guard(std::shared_ptr<LiveRuntimes> live);
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&&) noexcept = default;
    ~Guard();

   private:
    std::shared_ptr<LiveRuntimes> live_;
  };

  std::size_t count() const;
  // True when none is left within `limit`.
  bool wait_until_none(std::chrono::milliseconds limit);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t count_ = 0;
};

// Live runtimes by workspace thread id. At most one entry per thread; an
// entry may outlive its runtime, which a failing send finds out.
class ThreadRuntimeRegistry {
 public:
  ThreadRuntimeRegistry() = default;
  ThreadRuntimeRegistry(const ThreadRuntimeRegistry&) = delete;
  ThreadRuntimeRegistry& operator=(const ThreadRuntimeRegistry&) = delete;
  // Every runtime still registered is sent Stop.
  ~ThreadRuntimeRegistry();

  std::mutex mutex;
  std::unordered_map<std::string, ThreadRuntimeSender> entries;
};

struct ThreadServices {
  static constexpr std::string_view managed_name = "ThreadServices";

  explicit ThreadServices(ipc::AppHandle& app) : updates(std::make_shared<ThreadUpdateSink>(app)) {}

  // Before the registry, so that a services object dropped without a shutdown
  // sends its runtimes Stop before it joins them.
  support::OwnedThreads runtime_threads;
  ThreadRuntimeRegistry registry;
  std::shared_ptr<ThreadUpdateSink> updates;
  std::shared_ptr<LiveRuntimes> live = std::make_shared<LiveRuntimes>();
  // Held by a message for its thread from the busy check until the thread is
  // marked starting, so that two messages sent at once never both find it idle.
  support::KeyedLocks message_locks;
  // The browser broker while it runs; none builds no browser bridge.
  std::shared_ptr<const BrowserBrokerService> browser_broker;
};

enum class ThreadRuntimeFailure : std::uint8_t { thread_start_failed };

// The thread's runtime, started when it has none. The registry lock is held
// from the look-up to the insert, so two callers never start two runtimes.
std::expected<ThreadRuntimeSender, ThreadRuntimeFailure> ensure_thread_runtime(ThreadServices& services,
                                                                               const core::ApplicationState& state,
                                                                               threads::WorkspaceThread thread,
                                                                               std::filesystem::path agent_program);

enum class Delivery : std::uint8_t { delivered, not_delivered };

// To a live runtime only; never starts one. A failed send removes the
// stale entry.
Delivery deliver_thread_runtime_command(ThreadServices& services, std::string_view thread_id,
                                        ThreadRuntimeCommand command);

// Takes the thread's entry out and hands its sender over.
std::optional<ThreadRuntimeSender> remove_thread_runtime(ThreadServices& services, std::string_view thread_id);

// At application shutdown: every entry is taken out and sent `Stop`; after
// up to `limit` for the runtimes to end by themselves, the ones left are asked
// to stop through their stop token (which ends a child they still wait on).
// Returns once every runtime thread, and every process and thread of its
// turn, has ended and been joined; the update sink is detached then.
void shut_down_thread_runtimes(ThreadServices& services, std::chrono::milliseconds limit);

}  // namespace brindlemoor::thread_runtime
