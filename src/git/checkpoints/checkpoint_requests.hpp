#pragma once
// The request records of the checkpoint commands, with their readers.
// Undeclared keys are ignored.

#include "support/json/json_reader.hpp"

#include <optional>
#include <string>

namespace brindlemoor::git {

struct CreateCheckpointRequest {
  std::string workspace_id;
  std::string label;
  bool operator==(const CreateCheckpointRequest&) const = default;
};
const support::RecordReader<CreateCheckpointRequest>& record_reader(support::Tag<CreateCheckpointRequest>);

struct CheckpointRequest {
  std::string workspace_id;
  std::string checkpoint_id;
  bool operator==(const CheckpointRequest&) const = default;
};
const support::RecordReader<CheckpointRequest>& record_reader(support::Tag<CheckpointRequest>);

// Without a branch name (absent or null) one is made from the checkpoint.
struct RestoreCheckpointRequest {
  std::string workspace_id;
  std::string checkpoint_id;
  std::optional<std::string> branch_name;
  bool operator==(const RestoreCheckpointRequest&) const = default;
};
const support::RecordReader<RestoreCheckpointRequest>& record_reader(support::Tag<RestoreCheckpointRequest>);

}  // namespace brindlemoor::git
