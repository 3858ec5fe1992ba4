#include "thread_runtime/services/runtime_thread.hpp"

#include <csignal>

#include <pthread.h>

#include <fmt/format.h>

#include "agents/manifest/agent_manifest.hpp"
#include "storage/space_and_recovery/refused_writes.hpp"
#include "thread_runtime/events/thread_event_recording.hpp"
#include "thread_runtime/per_turn/line_reader.hpp"
#include "thread_runtime/per_turn/turn_process.hpp"
#include "threads/store/thread_store.hpp"

namespace brindlemoor::thread_runtime {

using agents::AgentKind;

namespace {

// The unstartable ones too, which the per-turn runtime refuses itself.
bool is_per_turn_agent(AgentKind kind) {
  return turn_family(kind).has_value() ||
         agents::agent_adapter_manifest_entry(kind).launch.thread_turn == agents::ThreadTurnForm::unstartable;
}

void fail_unsupported(ThreadRuntimeContext& context) {
  fail_workspace_thread(*context.database, *context.updates, context.thread.id,
                        "This agent does not support workspace threads yet.", context.stop);
}

}  // namespace

void run_thread_runtime(ThreadRuntimeContext context) {
  // Writes to a child that stopped reading fail with EPIPE instead of
  // ending the process; the signal stays with this thread and ends with it.
  sigset_t broken_pipe;
  ::sigemptyset(&broken_pipe);
  ::sigaddset(&broken_pipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);

  const AgentKind kind = context.thread.provider;
  if (agents::agent_adapter_manifest_entry(kind).launch.thread_turn == agents::ThreadTurnForm::app_server) {
    run_codex_thread_runtime(context);
  } else if (is_per_turn_agent(kind)) {
    run_per_turn_agent_runtime(context);
  } else {
    fail_unsupported(context);
  }
}

void fail_workspace_thread(storage::DatabaseHandle& database, ThreadUpdateSink& updates, std::string_view thread_id,
                           const std::string& message, const std::stop_token& stop) {
  static_cast<void>(storage::write_until_taken(fmt::format("the failure of thread {}", thread_id), stop, [&] {
    return threads::set_workspace_thread_status(database, thread_id, threads::ThreadStatus::failed);
  }));
  static_cast<void>(storage::write_until_taken(fmt::format("the error of thread {}", thread_id), stop, [&] {
    return threads::set_workspace_thread_error(database, thread_id, message);
  }));
  auto event = record_thread_event(database, thread_id,
                                   {events::CanonicalEventKind::TurnFailed, std::nullopt, std::nullopt, "system",
                                    "Thread failed", message, "failed", nullptr},
                                   stop);
  auto thread = threads::load_workspace_thread(database, thread_id);
  if (event && thread && *thread) updates.emit(**thread, std::span(&*event, 1));
}

void set_thread_status_and_notify(storage::DatabaseHandle& database, ThreadUpdateSink& updates,
                                  std::string_view thread_id, threads::ThreadStatus status) {
  auto changed = threads::set_workspace_thread_status(database, thread_id, status);
  if (!changed || !*changed) return;
  auto thread = threads::load_workspace_thread(database, thread_id);
  if (thread && *thread) updates.emit(**thread, {});
}

}  // namespace brindlemoor::thread_runtime
