#include "thread_runtime/events/thread_event_stream.hpp"

#include <utility>

#include "support/text/utf8.hpp"
#include "thread_runtime/events/event_payloads.hpp"
#include "threads/store/thread_store.hpp"

namespace brindlemoor::thread_runtime {

using events::CanonicalEventKind;
using nlohmann::json;

ThreadEventStream::ThreadEventStream(storage::DatabaseHandle& database, ThreadUpdateSink& updates,
                                     std::string thread_id, std::stop_token stop)
    : database_(database), updates_(updates), thread_id_(std::move(thread_id)), stop_(std::move(stop)) {}

std::optional<std::string> ThreadEventStream::map(const agent_output::ProviderEvent& event) {
  auto outcome = map_provider_event(mapping_, MappedThread{database_, thread_id_, stop_}, event);
  for (auto& recorded : outcome.events) pending_.push_back(std::move(recorded));
  return std::move(outcome.failure);
}

void ThreadEventStream::record(ThreadEventInput input) {
  if (auto event = record_thread_event(database_, thread_id_, std::move(input), stop_))
    pending_.push_back(std::move(*event));
}

void ThreadEventStream::record_all(std::vector<ThreadEventInput> inputs) {
  if (inputs.empty()) return;
  auto recorded = record_thread_events(database_, thread_id_, std::move(inputs), stop_);
  for (auto& event : recorded) pending_.push_back(std::move(event));
}

void ThreadEventStream::take_streamed_text(std::vector<ThreadEventInput>& inputs) {
  for (auto& entry : mapping_.texts) {
    if (entry.text.empty()) continue;
    std::optional<std::string> title;
    if (entry.kind == CanonicalEventKind::Reasoning) title = "Reasoning";
    if (entry.kind == CanonicalEventKind::Plan) title = "Plan";
    inputs.push_back({entry.kind, mapping_.current_turn, entry.item_id, "assistant", std::move(title),
                      std::move(entry.text), "streaming", support::write_record<json>(StreamedTextPayload{entry.item_id})});
  }
  mapping_.texts.clear();
  text_flushed_ = Clock::now();
}

void ThreadEventStream::take_command_output(std::vector<ThreadEventInput>& inputs) {
  for (const auto& item_id : mapping_.unreported_output) {
    const auto& tail = mapping_.output_tails[item_id];
    if (support::trim_white_space(tail).empty()) continue;
    inputs.push_back({CanonicalEventKind::ToolProgress, mapping_.current_turn, item_id, "assistant", "Command output",
                      std::nullopt, "running", support::write_record<json>(CommandOutputPayload{tail})});
  }
  mapping_.unreported_output.clear();
  output_flushed_ = Clock::now();
}

void ThreadEventStream::flush_streamed_text() {
  std::vector<ThreadEventInput> inputs;
  take_streamed_text(inputs);
  record_all(std::move(inputs));
}

void ThreadEventStream::flush_command_output() {
  std::vector<ThreadEventInput> inputs;
  take_command_output(inputs);
  record_all(std::move(inputs));
}

void ThreadEventStream::flush_due() {
  const auto now = Clock::now();
  std::vector<ThreadEventInput> inputs;
  if (!mapping_.texts.empty() && now - text_flushed_ >= streamed_text_flush_interval) take_streamed_text(inputs);
  if (!mapping_.unreported_output.empty() && now - output_flushed_ >= command_output_flush_interval) {
    take_command_output(inputs);
  }
  record_all(std::move(inputs));
}

std::optional<ThreadEventStream::Clock::time_point> ThreadEventStream::next_flush_due() const {
  std::optional<Clock::time_point> due;
  if (!mapping_.texts.empty()) due = text_flushed_ + streamed_text_flush_interval;
  if (!mapping_.unreported_output.empty()) {
    const auto output_due = output_flushed_ + command_output_flush_interval;
    if (!due || output_due < *due) due = output_due;
  }
  return due;
}

void ThreadEventStream::emit_pending_thread_events() {
  if (pending_.empty()) return;
  auto thread = threads::load_workspace_thread(database_, thread_id_);
  if (thread && *thread) updates_.emit(**thread, pending_);
  pending_.clear();
  emitted_ = Clock::now();
}

void ThreadEventStream::emit_due() {
  if (Clock::now() - emitted_ >= streamed_text_flush_interval) emit_pending_thread_events();
}

void ThreadEventStream::restart_flush_clocks() {
  text_flushed_ = Clock::now();
  output_flushed_ = Clock::now();
}

void ThreadEventStream::wait_for(support::WaitableFlag& woken) const {
  if (const auto due = next_flush_due()) {
    woken.wait_until(*due);
  } else {
    woken.wait();
  }
}

}  // namespace brindlemoor::thread_runtime
