#include "thread_runtime/events/item_mapping.hpp"

#include <algorithm>
#include <functional>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "events/event_payloads.hpp"
#include "storage/space_and_recovery/refused_writes.hpp"
#include "support/text/ascii_text.hpp"
#include "support/text/utf8.hpp"
#include "thread_runtime/events/thread_event_recording.hpp"
#include "threads/store/thread_store.hpp"

namespace brindlemoor::thread_runtime {

using events::CanonicalEventKind;
using nlohmann::json;
using threads::ThreadStatus;
namespace provider = agent_output::provider;

namespace {

using support::ascii_lower;

bool is_status_token(const json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return !text.empty() && text.size() <= 32 && std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// The item's "status" when the item holds one, else the value's own.
std::string item_status(const json& value, std::string_view fallback) {
  const json* status = nullptr;
  if (value.is_object()) {
    auto item = value.find("item");
    if (item != value.end() && item->is_object() && item->contains("status")) {
      status = &(*item)["status"];
    } else if (auto own = value.find("status"); own != value.end()) {
      status = &*own;
    }
  }
  return status != nullptr && is_status_token(*status) ? status->get<std::string>() : std::string(fallback);
}

bool is_terminal_status(std::string_view status) {
  const std::string lower = ascii_lower(status);
  return lower == "failed" || lower == "declined" || lower == "canceled" || lower == "completed" ||
         lower == "cancelled";
}

class Mapper {
 public:
  Mapper(ThreadMappingState& state, const MappedThread& thread) : state_(state), thread_(thread) {}

  MappingOutcome take() { return std::move(outcome_); }

  void record(ThreadEventInput input) {
    if (auto stored = record_thread_event(thread_.database, thread_.thread_id, std::move(input), thread_.stop)) {
      outcome_.events.push_back(std::move(*stored));
    }
  }

  // A turn's end is what the user waits for: a database that refuses it for
  // a while (a full disk) takes it once it can, until the runtime stops.
  void set_status(ThreadStatus status) {
    static_cast<void>(storage::write_until_taken(
        fmt::format("the status of thread {}", thread_.thread_id), thread_.stop,
        [&] { return threads::set_workspace_thread_status(thread_.database, thread_.thread_id, status); }));
  }

  void end_turn() {
    state_.current_turn.reset();
    state_.pending_approvals.clear();
  }

  void fail(std::string sentence) { outcome_.failure = std::move(sentence); }

  void item_event(const std::optional<std::string>& item_id, std::string title, std::string_view default_status,
                  const json& value) {
    std::string status = item_status(value, default_status);
    const bool terminal = is_terminal_status(status);
    if (item_id && !item_id->empty()) {
      const std::string key = *item_id + (terminal ? ":terminal" : ":active");
      const std::uint64_t hash = std::hash<std::string>{}(value.dump());
      auto known = state_.item_states.find(key);
      if (known != state_.item_states.end() && known->second == hash) return;
      if (state_.item_states.size() >= item_state_limit) state_.item_states.clear();
      state_.item_states[key] = hash;
    }
    record({terminal ? CanonicalEventKind::ToolResult : CanonicalEventKind::ToolStarted, state_.current_turn, item_id,
            "assistant", std::move(title), std::nullopt, std::move(status), value});
  }

  void approval(const provider::ApprovalRequested& event) {
    if (state_.pending_approvals.size() >= pending_approval_limit) {
      fail("The agent returned too many approval requests.");
      return;
    }
    if (!event.request_id) return;
    auto id = approval_request_id(*event.request_id);
    if (!id || id->empty() || id->size() > 200) return;
    state_.pending_approvals[*id] = *event.request_id;
    json payload = event.value.is_object() ? event.value : json::object();
    payload.update(support::write_record<json>(events::ApprovalRequestId{.request_id = *id}));
    record({CanonicalEventKind::ApprovalRequested, state_.current_turn, std::nullopt, "system", "Approval required",
            "Review the requested agent action before continuing.", "waiting-input", std::move(payload)});
    set_status(ThreadStatus::waiting_input);
  }

  void operator()(const provider::RpcResponse& response) {
    if (response.result && response.result->is_object()) {
      auto turn = response.result->find("turn");
      if (turn != response.result->end() && turn->is_object()) {
        auto id = turn->find("id");
        if (id != turn->end() && id->is_string()) state_.current_turn = id->get<std::string>();
      }
    }
    if (response.error) fail("The agent rejected the thread operation.");
  }
  void operator()(const provider::TurnStarted& event) {
    record({CanonicalEventKind::TurnStarted, event.turn_id, std::nullopt, std::nullopt, "Turn started", std::nullopt,
            "running", nullptr});
    state_.current_turn = event.turn_id;
  }
  void operator()(const provider::TurnCompleted& event) {
    if (!state_.current_turn) return;
    record({CanonicalEventKind::TurnCompleted, event.turn_id, std::nullopt, std::nullopt, "Turn completed",
            std::nullopt, "completed", nullptr});
    end_turn();
    set_status(ThreadStatus::idle);
  }
  void operator()(const provider::TurnInterrupted& event) {
    record({CanonicalEventKind::TurnCompleted, event.turn_id, std::nullopt, std::nullopt, "Turn stopped", std::nullopt,
            "interrupted", nullptr});
    end_turn();
    set_status(ThreadStatus::stopped);
  }
  void operator()(const provider::TurnFailed& event) {
    record({CanonicalEventKind::TurnFailed, event.turn_id, std::nullopt, "assistant", "Turn failed",
            event.error.value_or("The agent turn failed."), "failed", nullptr});
    end_turn();
    set_status(ThreadStatus::failed);
  }
  void operator()(const provider::ActivityStarted& event) {
    if (is_tracked_activity_type(event.item_type)) {
      item_event(event.item_id, event.item_type.value_or("Activity"), "inProgress", event.value);
    }
  }
  void operator()(const provider::ActivityCompleted& event) {
    if (is_tracked_activity_type(event.item_type)) {
      item_event(event.item_id, event.item_type.value_or("Activity"), "completed", event.value);
    }
  }
  void operator()(const provider::ToolStarted& event) {
    item_event(event.item_id, "commandExecution", "inProgress", event.payload);
  }
  void operator()(const provider::ToolResult& event) {
    item_event(event.item_id, "commandExecution", "completed", event.payload);
  }
  void operator()(const provider::FileChange& event) {
    item_event(event.item_id, "fileChange", "inProgress", event.payload);
  }
  void operator()(const provider::ApprovalRequested& event) { approval(event); }
  void operator()(const provider::Usage& event) {
    record({CanonicalEventKind::UsageUpdated, state_.current_turn, std::nullopt, "system", "Usage", std::nullopt,
            std::nullopt, event.value});
  }
  template <class Other>
  void operator()(const Other&) {}

 private:
  ThreadMappingState& state_;
  const MappedThread& thread_;
  MappingOutcome outcome_;
};

}  // namespace

bool is_tracked_activity_type(const std::optional<std::string>& item_type) {
  if (!item_type) return false;
  const std::string lower = ascii_lower(*item_type);
  for (const auto needle : {"command", "filechange", "file_change", "tool", "mcp"}) {
    if (lower.find(needle) != std::string::npos) return true;
  }
  return false;
}

std::optional<std::string> approval_request_id(const json& request_id) {
  if (request_id.is_string()) return request_id.get<std::string>();
  if (request_id.is_number_unsigned()) return std::to_string(request_id.get<std::uint64_t>());
  if (request_id.is_number_integer() && request_id.get<std::int64_t>() >= 0) {
    return std::to_string(request_id.get<std::int64_t>());
  }
  return std::nullopt;
}

MappingOutcome map_provider_event(ThreadMappingState& state, const MappedThread& thread,
                                  const agent_output::ProviderEvent& event) {
  Mapper mapper(state, thread);
  std::visit(mapper, event);
  return mapper.take();
}

std::optional<agent_output::ProviderEvent> adopt_turn_event(agent_output::ProviderEvent event,
                                                            const std::string& turn_id) {
  if (std::holds_alternative<provider::TurnStarted>(event)) return std::nullopt;
  std::visit(
      [&](auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, provider::TurnCompleted> || std::is_same_v<T, provider::TurnInterrupted> ||
                      std::is_same_v<T, provider::TurnFailed>) {
          value.turn_id = turn_id;
        }
      },
      event);
  return event;
}

bool accumulate_text_event(ThreadMappingState& state, const agent_output::ProviderEvent& event) {
  auto add = [&](CanonicalEventKind kind, const std::string& text, const std::optional<std::string>& item_id) {
    if (text.empty()) return true;
    auto entry = std::ranges::find_if(
        state.texts, [&](const TextAccumulator& known) { return known.kind == kind && known.item_id == item_id; });
    if (entry != state.texts.end()) {
      entry->text += text;
    } else {
      state.texts.push_back({kind, item_id, text});
    }
    return true;
  };
  return std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, provider::AssistantMessage> || std::is_same_v<T, provider::AssistantDelta>) {
          return add(CanonicalEventKind::AssistantDelta, value.text, value.item_id);
        } else if constexpr (std::is_same_v<T, provider::Reasoning>) {
          return add(CanonicalEventKind::Reasoning, value.text, value.item_id);
        } else if constexpr (std::is_same_v<T, provider::Plan>) {
          return add(CanonicalEventKind::Plan, value.text, value.item_id);
        } else {
          return false;
        }
      },
      event);
}

void append_command_output(ThreadMappingState& state, const provider::ToolProgress& output) {
  if (!output.item_id || output.item_id->empty() || output.item_id->size() > 200 || output.text.empty()) return;
  std::string& tail = state.output_tails[*output.item_id];
  tail += output.text;
  if (tail.size() > command_output_tail_bytes) {
    tail.erase(0, tail.size() - support::cut_to_last_bytes(tail, command_output_tail_bytes).size());
  }
  state.unreported_output.insert(*output.item_id);
}

}  // namespace brindlemoor::thread_runtime
