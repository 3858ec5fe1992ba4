#include "app/desktop_shell/desktop_file_requests.hpp"

namespace brindlemoor::app {

using support::field;
using support::RecordReader;
using support::UnknownKeys;

const RecordReader<SaveWorkspaceFileAsRequest>& record_reader(support::Tag<SaveWorkspaceFileAsRequest>) {
  using R = SaveWorkspaceFileAsRequest;
  static const RecordReader<R> reader(
      "SaveWorkspaceFileAsRequest", UnknownKeys::refuse,
      {field("workspaceId", &R::workspace_id), field("suggestedRelativePath", &R::suggested_relative_path),
       field("content", &R::content)});
  return reader;
}

const RecordReader<TerminalClipboardRequest>& record_reader(support::Tag<TerminalClipboardRequest>) {
  static const RecordReader<TerminalClipboardRequest> reader("TerminalClipboardRequest", UnknownKeys::refuse,
                                                             {field("text", &TerminalClipboardRequest::text)});
  return reader;
}

}  // namespace brindlemoor::app
