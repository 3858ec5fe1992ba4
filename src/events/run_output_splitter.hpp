#pragma once
// Cutting one agent run's accumulated output into records (a balanced JSON
// value, or else a line of plain text) and turning each record, redacted
// once, into canonical events through the normaliser of the run's agent
// program, and the tool calls it finishes into activities from the same
// reading of it.

#include <string>
#include <string_view>
#include <vector>

#include "agent_output/claude_stream.hpp"
#include "events/activity_tracker.hpp"
#include "records/agent_kind.hpp"
#include "records/event_records.hpp"

namespace brindlemoor::events {

// The state of one run's splitter, owned by the run's output pump.
struct RunOutputSplitter {
  // Output appended and not yet consumed.
  std::string pending;
  // The Claude normaliser's memory of the messages being streamed.
  agent_output::ClaudeStreams claude_streams;
  // Set once a record reported a provider error or a turn failed; never cleared.
  bool provider_error = false;
  agents::AgentKind agent = agents::AgentKind::Opencode;
  // The tool calls announced and finished so far.
  ActivityTracker tools;
  // The tool calls that the records read finished, in order, until the pump
  // takes them.
  std::vector<ToolActivity> finished_tools;
};

// The events of every complete record at the front of `pending`, in record
// order, each with the run id and the time given; what is incomplete stays
// for the next call. Never fails: a bracketed record that does not parse, or
// a line the Claude normaliser refuses, gives "Output unavailable".
std::vector<CanonicalEvent> normalize_run_output(RunOutputSplitter& splitter, std::string_view run_id,
                                                 std::string_view occurred_at);

// The same, the events appended to `events`: a caller that gathers the
// events of many pieces builds them where they are kept.
void normalize_run_output_into(RunOutputSplitter& splitter, std::string_view run_id, std::string_view occurred_at,
                               std::vector<CanonicalEvent>& events);

// The length of the bracketed record at the front of `text` (which starts
// with "{" or "["), brackets inside strings and escaped quotes aside; 0 when
// it is not complete yet. A closing bracket that does not match ends it.
std::size_t json_record_length(std::string_view text);

}  // namespace brindlemoor::events
