#pragma once
// The request records of the workspace file, search and editor-draft
// commands, and the saved draft's record.

#include "support/json/json_reader.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::files {

// Reading, inspecting and listing; also the Git file diff.
struct WorkspacePathRequest {
  std::string workspace_id;
  std::string relative_path;
  bool operator==(const WorkspacePathRequest&) const = default;
};
const support::RecordReader<WorkspacePathRequest>& record_reader(support::Tag<WorkspacePathRequest>);

struct WorkspaceWriteRequest {
  std::string content;
  double expected_modified_at = 0;  // any JSON number; the command judges it
  std::optional<std::string> expected_revision;
  std::string relative_path;
  std::string workspace_id;
  bool operator==(const WorkspaceWriteRequest&) const = default;
};
const support::RecordReader<WorkspaceWriteRequest>& record_reader(support::Tag<WorkspaceWriteRequest>);

struct EditorDraftRequest {
  std::string workspace_id;
  std::string relative_path;
  bool operator==(const EditorDraftRequest&) const = default;
};
const support::RecordReader<EditorDraftRequest>& record_reader(support::Tag<EditorDraftRequest>);

struct SaveEditorDraftRequest {
  std::string workspace_id;
  std::string relative_path;
  std::string content;
  std::optional<std::string> base_revision;
  std::optional<std::uint64_t> base_modified_at;
  bool operator==(const SaveEditorDraftRequest&) const = default;
};
const support::RecordReader<SaveEditorDraftRequest>& record_reader(support::Tag<SaveEditorDraftRequest>);

// A saved draft file.
struct EditorDraft {
  std::string workspace_id;
  std::string relative_path;
  std::string content;
  std::optional<std::string> base_revision;
  std::optional<std::uint64_t> base_modified_at;
  std::uint64_t updated_at = 0;

  bool operator==(const EditorDraft&) const = default;
};
const support::RecordReader<EditorDraft>& record_reader(support::Tag<EditorDraft>);

// Reads a draft file's whole text; failures end with where in the text they lie.
std::expected<EditorDraft, std::string> parse_editor_draft(std::string_view text);

}  // namespace brindlemoor::files
