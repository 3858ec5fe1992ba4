#include "git/checkpoints/checkpoint_requests.hpp"

namespace brindlemoor::git {

using support::field;
using support::RecordReader;
using support::trailing_field;
using support::UnknownKeys;

const RecordReader<CreateCheckpointRequest>& record_reader(support::Tag<CreateCheckpointRequest>) {
  static const RecordReader<CreateCheckpointRequest> reader(
      "CreateCheckpointRequest", UnknownKeys::ignore,
      {field("workspaceId", &CreateCheckpointRequest::workspace_id), field("label", &CreateCheckpointRequest::label)});
  return reader;
}

const RecordReader<CheckpointRequest>& record_reader(support::Tag<CheckpointRequest>) {
  static const RecordReader<CheckpointRequest> reader("CheckpointRequest", UnknownKeys::ignore,
                                                      {field("workspaceId", &CheckpointRequest::workspace_id),
                                                       field("checkpointId", &CheckpointRequest::checkpoint_id)});
  return reader;
}

const RecordReader<RestoreCheckpointRequest>& record_reader(support::Tag<RestoreCheckpointRequest>) {
  static const RecordReader<RestoreCheckpointRequest> reader(
      "RestoreCheckpointRequest", UnknownKeys::ignore,
      {field("workspaceId", &RestoreCheckpointRequest::workspace_id),
       field("checkpointId", &RestoreCheckpointRequest::checkpoint_id),
       trailing_field("branchName", &RestoreCheckpointRequest::branch_name)});
  return reader;
}

}  // namespace brindlemoor::git
