#include "git/checkpoints/checkpoint_json.hpp"

namespace brindlemoor::git {

using nlohmann::ordered_json;

const support::RecordReader<GitCheckpoint>& record_reader(support::Tag<GitCheckpoint>) {
  using R = GitCheckpoint;
  using support::field;
  static const support::RecordReader<R> reader(
      "GitCheckpoint", support::UnknownKeys::ignore,
      {field("commit", &R::commit), field("createdAt", &R::created_at), field("id", &R::id), field("label", &R::label),
       field("reason", &R::reason), field("refName", &R::ref_name), field("workspaceId", &R::workspace_id)});
  return reader;
}

const support::RecordReader<CheckpointFileChange>& record_reader(support::Tag<CheckpointFileChange>) {
  using R = CheckpointFileChange;
  static const support::RecordReader<R> reader(
      "CheckpointFileChange", support::UnknownKeys::ignore,
      {support::field("path", &R::path), support::field("status", &R::status)});
  return reader;
}

const support::RecordReader<CheckpointPreview>& record_reader(support::Tag<CheckpointPreview>) {
  using R = CheckpointPreview;
  static const support::RecordReader<R> reader(
      "CheckpointPreview", support::UnknownKeys::ignore,
      {support::field("checkpoint", &R::checkpoint), support::field("files", &R::files)});
  return reader;
}

ordered_json git_checkpoint_json(const GitCheckpoint& checkpoint) {
  return support::write_record<ordered_json>(checkpoint);
}

ordered_json checkpoint_preview_json(const CheckpointPreview& preview) {
  return support::write_record<ordered_json>(preview);
}

}  // namespace brindlemoor::git
