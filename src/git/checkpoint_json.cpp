#include "git/checkpoint_json.hpp"

namespace brindlemoor::git {

using nlohmann::ordered_json;

ordered_json git_checkpoint_json(const GitCheckpoint& checkpoint) {
  ordered_json value = ordered_json::object();
  value["commit"] = checkpoint.commit;
  value["createdAt"] = checkpoint.created_at;
  value["id"] = checkpoint.id;
  value["label"] = checkpoint.label;
  value["reason"] = checkpoint_reason_text(checkpoint.reason);
  value["refName"] = checkpoint.ref_name;
  value["workspaceId"] = checkpoint.workspace_id;
  return value;
}

ordered_json checkpoint_preview_json(const CheckpointPreview& preview) {
  ordered_json files = ordered_json::array();
  for (const auto& change : preview.files) {
    ordered_json file = ordered_json::object();
    file["path"] = change.path;
    file["status"] = change.status;
    files.push_back(std::move(file));
  }
  ordered_json value = ordered_json::object();
  value["checkpoint"] = git_checkpoint_json(preview.checkpoint);
  value["files"] = std::move(files);
  return value;
}

}  // namespace brindlemoor::git
