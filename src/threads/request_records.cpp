#include "threads/request_records.hpp"

namespace brindlemoor::threads {

using support::field;
using support::RecordReader;
using support::Tag;
using support::UnknownKeys;

const RecordReader<ListWorkspaceThreadsRequest>& record_reader(Tag<ListWorkspaceThreadsRequest>) {
  using R = ListWorkspaceThreadsRequest;
  static const RecordReader<R> reader("ListWorkspaceThreadsRequest", UnknownKeys::refuse,
                                      {field("tabId", &R::tab_id), field("workspaceId", &R::workspace_id)});
  return reader;
}

const RecordReader<GetWorkspaceThreadRequest>& record_reader(Tag<GetWorkspaceThreadRequest>) {
  using R = GetWorkspaceThreadRequest;
  static const RecordReader<R> reader(
      "GetWorkspaceThreadRequest", UnknownKeys::refuse,
      {field("beforeSequence", &R::before_sequence), field("limit", &R::limit), field("threadId", &R::thread_id)});
  return reader;
}

}  // namespace brindlemoor::threads
