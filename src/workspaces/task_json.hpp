#pragma once
// Tasks with their runs, output, events and verifications as the desktop
// snapshot answers them.

#include <optional>

#include "records/run_records.hpp"
#include "support/json_reader.hpp"
#include "support/json_text_writer.hpp"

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

template <class Json>
Json write_kilnmark_verification(const std::optional<runs::KilnmarkVerification>& verification);

}  // namespace brindlemoor::workspaces
