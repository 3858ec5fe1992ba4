#include "files/request_records.hpp"

#include "support/json/json_text.hpp"

namespace brindlemoor::files {

using support::field;
using support::RecordReader;
using support::Tag;
using support::trailing_field;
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

const RecordReader<EditorDraftRequest>& record_reader(Tag<EditorDraftRequest>) {
  using R = EditorDraftRequest;
  static const RecordReader<R> reader(
      "EditorDraftRequest", UnknownKeys::ignore,
      {field("workspaceId", &R::workspace_id), field("relativePath", &R::relative_path)});
  return reader;
}

const RecordReader<SaveEditorDraftRequest>& record_reader(Tag<SaveEditorDraftRequest>) {
  using R = SaveEditorDraftRequest;
  static const RecordReader<R> reader(
      "SaveEditorDraftRequest", UnknownKeys::ignore,
      {field("workspaceId", &R::workspace_id), field("relativePath", &R::relative_path), field("content", &R::content),
       trailing_field("baseRevision", &R::base_revision), trailing_field("baseModifiedAt", &R::base_modified_at)});
  return reader;
}

const RecordReader<EditorDraft>& record_reader(Tag<EditorDraft>) {
  using R = EditorDraft;
  static const RecordReader<R> reader(
      "EditorDraft", UnknownKeys::refuse,
      {field("workspaceId", &R::workspace_id), field("relativePath", &R::relative_path), field("content", &R::content),
       field("baseRevision", &R::base_revision), field("baseModifiedAt", &R::base_modified_at),
       field("updatedAt", &R::updated_at)});
  return reader;
}

std::expected<EditorDraft, std::string> parse_editor_draft(std::string_view text) {
  auto document = support::parse_json_document(text, support::DuplicateKeys::refuse);
  if (!document) return std::unexpected(document.error().text());
  auto draft = record_reader(Tag<EditorDraft>{}).read(document->value);
  if (!draft) {
    // A fault in a member lies where its key or value ends; any other at the end of the value.
    const auto& failure = draft.error();
    auto it = document->members.find(failure.member);
    const auto at = it == document->members.end() ? document->end
                    : failure.at_key              ? it->second.key_end
                                                  : it->second.value_end;
    return std::unexpected(support::JsonTextError{std::move(draft.error().text), at}.text());
  }
  return std::move(*draft);
}

}  // namespace brindlemoor::files
