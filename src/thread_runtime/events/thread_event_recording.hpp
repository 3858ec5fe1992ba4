#pragma once
// The one road by which the thread runtime stores a thread event: titles,
// texts and payloads are bounded first, so that one misbehaving tool cannot
// grow a thread's event log without bound.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "storage/engine/database.hpp"
#include "threads/store/thread_events.hpp"

namespace brindlemoor::thread_runtime {

inline constexpr std::size_t thread_event_title_chars = 512;
inline constexpr std::size_t thread_event_text_chars = 2'000'000;
inline constexpr std::size_t thread_event_payload_bytes = 262'144;

// What an event says before it is bounded and stored; a payload that is not
// an object (null when the event has none) is stored as {}.
using ThreadEventInput = events::EventBody;

// Stores the bounded event as the thread's next one; none when storing
// failed (the event is lost, and the log says so). A database that refuses
// the write for a passing reason (a full disk) is asked again with growing
// pauses until it takes it, its bound passes or `stop` (the runtime's) comes.
std::optional<threads::WorkspaceThreadEvent> record_thread_event(storage::DatabaseHandle& database,
                                                                 std::string_view thread_id, ThreadEventInput input,
                                                                 const std::stop_token& stop);
// As above for each input in order, in one transaction: all are stored, or
// none is and the result is empty.
std::vector<threads::WorkspaceThreadEvent> record_thread_events(storage::DatabaseHandle& database,
                                                                std::string_view thread_id,
                                                                std::vector<ThreadEventInput> inputs,
                                                                const std::stop_token& stop);

// What stands in for a payload too large to keep: {"truncated": true} with a
// bounded summary of its "item" when that is an object.
nlohmann::json summarize_thread_payload(const nlohmann::json& payload);

}  // namespace brindlemoor::thread_runtime
