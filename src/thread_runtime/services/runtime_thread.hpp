#pragma once
// The dedicated thread that drives one workspace thread's agent: what it
// owns, how it picks the adapter for the agent, and the status and failure
// reports every adapter shares.

#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "storage/engine/database.hpp"
#include "thread_runtime/services/thread_services.hpp"

namespace brindlemoor::thread_runtime {

struct ThreadRuntimeContext {
  // First, so that it is released last: a runtime counts as gone only once
  // its command receiver and its child are.
  LiveRuntimes::Guard live;
  std::shared_ptr<ThreadUpdateSink> updates;
  ThreadRuntimeChannel::Receiver commands;
  threads::WorkspaceThread thread;  // as it was when the runtime started
  std::filesystem::path agent_program;
  std::shared_ptr<const std::filesystem::path> data_dir;
  std::shared_ptr<storage::DatabaseHandle> database;
  std::shared_ptr<const BrowserBrokerService> browser_broker;
  // Requested at shutdown for a runtime that did not end on its Stop.
  std::stop_token stop;
};

// The body of a runtime thread: Codex threads run the Codex runtime, the
// per-turn agents the per-turn runtime, every other agent fails the thread.
void run_thread_runtime(ThreadRuntimeContext context);

// Claude Code, OpenCode and the command-line agents: one process per turn.
void run_per_turn_agent_runtime(ThreadRuntimeContext& context);

// The Codex application server, one child for the runtime's life.
void run_codex_thread_runtime(ThreadRuntimeContext& context);

// Status `failed`, the sentence as the error, one `turn-failed` event
// "Thread failed", and the thread announced with that event. `stop` ends a
// wait for a database that refuses the event.
void fail_workspace_thread(storage::DatabaseHandle& database, ThreadUpdateSink& updates, std::string_view thread_id,
                           const std::string& message, const std::stop_token& stop);

// Sets the status; when that changed the row, announces the thread.
void set_thread_status_and_notify(storage::DatabaseHandle& database, ThreadUpdateSink& updates,
                                  std::string_view thread_id, threads::ThreadStatus status);

}  // namespace brindlemoor::thread_runtime
