#pragma once
// Building canonical events, and the two ready-made events of output that
// cannot be normalised.

#include <cstddef>
#include <string>
#include <string_view>

#include "records/event_records.hpp"

namespace brindlemoor::events {

// Character cuts count Unicode scalar values.
inline constexpr std::size_t event_text_char_limit = 2'000'000;
inline constexpr std::size_t event_title_char_limit = 512;

// A fresh event of the run: new id, sequence 0, empty payload.
CanonicalEvent new_canonical_event(std::string run_id, std::string occurred_at, CanonicalEventKind kind);

// The text's first `event_text_char_limit` characters.
std::string cut_event_text(std::string_view text);

// In place of output that cannot be parsed: a "runtime" notice with the
// payload {"code": "malformed-json"}.
CanonicalEvent malformed_output_event(std::string run_id, std::string occurred_at);

// Output that is plain text and no JSON, as a completed agent response.
CanonicalEvent plain_text_response_event(std::string run_id, std::string occurred_at, std::string_view text);

}  // namespace brindlemoor::events
