#pragma once
// The payloads of the events a runtime records in its own words (the others
// carry what the agent sent), as the thread's event list stores them.

#include <optional>
#include <string>

#include "support/json/json_reader.hpp"

namespace brindlemoor::thread_runtime {

// Merged streamed text, with the item it belongs to when the agent named one.
struct StreamedTextPayload {
  std::optional<std::string> item_id;

  bool operator==(const StreamedTextPayload&) const = default;
};

// The latest tail of a running command's output.
struct CommandOutputPayload {
  std::string output_tail;

  bool operator==(const CommandOutputPayload&) const = default;
};

// The user's decision on an approval request, in the words the user gave it.
struct ApprovalResolvedPayload {
  std::string request_id;
  std::string decision;

  bool operator==(const ApprovalResolvedPayload&) const = default;
};

const support::RecordReader<StreamedTextPayload>& record_reader(support::Tag<StreamedTextPayload>);
const support::RecordReader<CommandOutputPayload>& record_reader(support::Tag<CommandOutputPayload>);
const support::RecordReader<ApprovalResolvedPayload>& record_reader(support::Tag<ApprovalResolvedPayload>);

}  // namespace brindlemoor::thread_runtime
