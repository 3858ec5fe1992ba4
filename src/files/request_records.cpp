#include "files/request_records.hpp"

namespace brindlemoor::files {

using support::field;
using support::RecordReader;
using support::UnknownKeys;

const RecordReader<WorkspacePathRequest>& record_reader(support::Tag<WorkspacePathRequest>) {
  using R = WorkspacePathRequest;
  static const RecordReader<R> reader(
      "WorkspacePathRequest", UnknownKeys::ignore,
      {field("workspaceId", &R::workspace_id), field("relativePath", &R::relative_path)});
  return reader;
}

const RecordReader<WorkspaceWriteRequest>& record_reader(support::Tag<WorkspaceWriteRequest>) {
  using R = WorkspaceWriteRequest;
  static const RecordReader<R> reader(
      "WorkspaceWriteRequest", UnknownKeys::ignore,
      {field("content", &R::content), field("expectedModifiedAt", &R::expected_modified_at),
       field("expectedRevision", &R::expected_revision), field("relativePath", &R::relative_path),
       field("workspaceId", &R::workspace_id)});
  return reader;
}

}  // namespace brindlemoor::files
