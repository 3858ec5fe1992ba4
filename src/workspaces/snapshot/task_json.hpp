#pragma once
// Tasks with their runs, output, events and verifications as the desktop
// snapshot answers them.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/run_records.hpp"
#include "support/json/json_reader.hpp"
#include "support/json/json_text_writer.hpp"

namespace brindlemoor::runs {

// Statuses as their stored words.
std::span<const std::string_view> enum_names(support::Tag<KilnmarkCheckStatus>);

const support::RecordReader<KilnmarkCheckResult>& record_reader(support::Tag<KilnmarkCheckResult>);
const support::RecordReader<KilnmarkVerification>& record_reader(support::Tag<KilnmarkVerification>);

std::span<const std::string_view> enum_names(support::Tag<TaskStatus>);
std::span<const std::string_view> enum_names(support::Tag<AgentRunStatus>);

// A run's "events" is left out when there are none, and reads as none when absent.
const support::RecordReader<AgentRun>& record_reader(support::Tag<AgentRun>);
const support::RecordReader<AgentTask>& record_reader(support::Tag<AgentTask>);

}  // namespace brindlemoor::runs

namespace brindlemoor::workspaces {

// Declared key order in a nlohmann::ordered_json, sorted in a nlohmann::json;
// optional values are null, state values their stored words.
template <class Json>
Json write_agent_task(const runs::AgentTask& task);

// A run's verification as every run and run review carries it under
// "verification": null without one.
// The declared order written straight into an answer's text, each run's
// output and events from the records as read, with no tree between: the bytes
// of the nlohmann::ordered_json form's compact dump.
void write_agent_task_text(support::JsonTextWriter& out, const runs::AgentTask& task);

// Where a run's events and output chunks lie in the text of its task: where
// each list's content begins and where each of its rows ends.
struct RunRowsPlaces {
  std::size_t events_begin = 0;
  std::vector<std::size_t> event_ends;
  std::size_t output_begin = 0;
  std::vector<std::size_t> output_ends;
};

// Rows written in an earlier task text, from the row at `from` to its last,
// that a run's list begins with.
struct WrittenRows {
  std::string_view text;  // the earlier task's
  std::size_t begin = 0;  // of the list's content
  std::span<const std::size_t> ends;
  std::size_t from = 0;
  std::size_t count() const { return ends.size() - from; }
};
struct WrittenRunRows {
  WrittenRows events;
  WrittenRows output;
};

// The same bytes, written into `text`, which `out` writes to: each run's first
// rows copied as `written` (by the run's position, none past its end) gives
// them, the rest written, and where every run's rows lie set in `places`.
void write_agent_task_text(support::JsonTextWriter& out, const std::string& text, const runs::AgentTask& task,
                           std::span<const WrittenRunRows> written, std::vector<RunRowsPlaces>& places);

template <class Json>
Json write_kilnmark_verification(const std::optional<runs::KilnmarkVerification>& verification);

}  // namespace brindlemoor::workspaces
