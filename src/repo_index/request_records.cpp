#include "repo_index/request_records.hpp"

namespace brindlemoor::repo_index {

using support::field;
using support::RecordReader;
using support::Tag;
using support::UnknownKeys;

const RecordReader<PollWorkspaceIndexRequest>& record_reader(Tag<PollWorkspaceIndexRequest>) {
  using R = PollWorkspaceIndexRequest;
  static const RecordReader<R> reader("PollWorkspaceIndexRequest", UnknownKeys::ignore,
                                      {field("workspaceId", &R::workspace_id), field("pageSize", &R::page_size)});
  return reader;
}

const RecordReader<InvalidateWorkspaceIndexRequest>& record_reader(Tag<InvalidateWorkspaceIndexRequest>) {
  using R = InvalidateWorkspaceIndexRequest;
  static const RecordReader<R> reader("InvalidateWorkspaceIndexRequest", UnknownKeys::ignore,
                                      {field("workspaceId", &R::workspace_id),
                                       field("relativePath", &R::relative_path), field("rescan", &R::rescan)});
  return reader;
}

const RecordReader<QueryWorkspaceIndexRequest>& record_reader(Tag<QueryWorkspaceIndexRequest>) {
  using R = QueryWorkspaceIndexRequest;
  static const RecordReader<R> reader(
      "QueryWorkspaceIndexRequest", UnknownKeys::ignore,
      {field("workspaceId", &R::workspace_id), field("query", &R::query), field("limit", &R::limit)});
  return reader;
}

}  // namespace brindlemoor::repo_index
