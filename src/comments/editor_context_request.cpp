#include "comments/editor_context_request.hpp"

#include <array>

namespace brindlemoor::comments {

using support::field;
using support::RecordReader;
using support::Tag;
using support::trailing_field;
using support::UnknownKeys;

std::span<const std::string_view> enum_names(Tag<EditorContextAction>) {
  static constexpr std::array<std::string_view, 5> names{"ask", "plan", "inline-edit", "agent", "review"};
  return names;
}

const RecordReader<EditorSelection>& record_reader(Tag<EditorSelection>) {
  using R = EditorSelection;
  static const RecordReader<R> reader("EditorSelection", UnknownKeys::ignore,
                                      {field("endColumn", &R::end_column), field("endLine", &R::end_line),
                                       field("startColumn", &R::start_column), field("startLine", &R::start_line)});
  return reader;
}

const RecordReader<EditorContextRequest>& record_reader(Tag<EditorContextRequest>) {
  using R = EditorContextRequest;
  static const RecordReader<R> reader(
      "EditorContextRequest", UnknownKeys::refuse,
      {field("action", &R::action), field("baseModifiedAt", &R::base_modified_at),
       field("baseRevision", &R::base_revision), field("prompt", &R::prompt), field("relativePath", &R::relative_path),
       trailing_field("selectedText", &R::selected_text), trailing_field("selection", &R::selection),
       field("threadId", &R::thread_id), field("workspaceId", &R::workspace_id)});
  return reader;
}

}  // namespace brindlemoor::comments
