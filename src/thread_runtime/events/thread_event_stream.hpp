#pragma once
// What a runtime has learnt from its agent and not yet stored or announced:
// streamed text merged per item, the tail of each command's output, and the
// events recorded since the last announcement. The Codex runtime and the
// per-turn runtime both keep one, so that a fast-talking agent costs a few
// writes and one update per pass rather than one per delta.

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "support/threads/waitable_flag.hpp"
#include "thread_runtime/events/item_mapping.hpp"
#include "thread_runtime/events/thread_event_recording.hpp"
#include "thread_runtime/services/thread_services.hpp"

namespace brindlemoor::thread_runtime {

inline constexpr auto streamed_text_flush_interval = std::chrono::milliseconds(150);
inline constexpr auto command_output_flush_interval = std::chrono::milliseconds(400);

class ThreadEventStream {
 public:
  using Clock = std::chrono::steady_clock;

  // `stop` is the runtime's: it ends a wait for a database that refuses writes.
  ThreadEventStream(storage::DatabaseHandle& database, ThreadUpdateSink& updates, std::string thread_id,
                    std::stop_token stop);

  ThreadMappingState& mapping() { return mapping_; }
  const std::optional<std::string>& current_turn() const { return mapping_.current_turn; }

  // Maps the event (its recorded events join the pending ones); the sentence
  // the thread must fail with, if any.
  std::optional<std::string> map(const agent_output::ProviderEvent& event);

  // Records one event and keeps it for the next announcement.
  void record(ThreadEventInput input);

  // The merged texts as `assistant-delta`, `reasoning` and `plan` events,
  // stored in one transaction.
  void flush_streamed_text();
  // Each changed command's kept output as one `tool-progress` event, stored
  // in one transaction.
  void flush_command_output();
  // Text after 150 ms, command output after 400 ms since its last flush;
  // what is due is stored in one transaction.
  void flush_due();
  // When flush_due next has something to do; none while nothing waits.
  std::optional<Clock::time_point> next_flush_due() const;
  // Waits on the runtime's event until it is set or the next flush is due;
  // with nothing waiting to be flushed, only the event ends the wait.
  void wait_for(support::WaitableFlag& woken) const;

  // One update with the thread and every pending event; a thread that
  // cannot be reloaded drops them unannounced (they stay stored).
  void emit_pending_thread_events();

  // As above, while messages keep coming: at most once per text flush interval.
  void emit_due();

  // A new turn counts its flush intervals from its start.
  void restart_flush_clocks();

 private:
  void take_streamed_text(std::vector<ThreadEventInput>& inputs);
  void take_command_output(std::vector<ThreadEventInput>& inputs);
  void record_all(std::vector<ThreadEventInput> inputs);

  storage::DatabaseHandle& database_;
  ThreadUpdateSink& updates_;
  std::string thread_id_;
  std::stop_token stop_;
  ThreadMappingState mapping_;
  std::vector<threads::WorkspaceThreadEvent> pending_;
  Clock::time_point text_flushed_ = Clock::now();
  Clock::time_point output_flushed_ = Clock::now();
  Clock::time_point emitted_ = Clock::now();
};

}  // namespace brindlemoor::thread_runtime
