#pragma once
// The JSON forms of checkpoints and their previews, members in declared order.

#include "git/checkpoints/checkpoint_restore.hpp"
#include "git/checkpoints/checkpoints.hpp"
#include "support/json/json_reader.hpp"

#include <nlohmann/json.hpp>

namespace brindlemoor::git {

const support::RecordReader<GitCheckpoint>& record_reader(support::Tag<GitCheckpoint>);
const support::RecordReader<CheckpointFileChange>& record_reader(support::Tag<CheckpointFileChange>);
const support::RecordReader<CheckpointPreview>& record_reader(support::Tag<CheckpointPreview>);

// "commit", "createdAt", "id", "label", "reason", "refName", "workspaceId".
nlohmann::ordered_json git_checkpoint_json(const GitCheckpoint& checkpoint);

// "checkpoint", then "files" with "path" and "status" each.
nlohmann::ordered_json checkpoint_preview_json(const CheckpointPreview& preview);

}  // namespace brindlemoor::git
