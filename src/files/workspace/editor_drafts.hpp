#pragma once
// The editor's unsaved text, one small JSON file per workspace and file in
// the folder "ide-drafts" of the data folder, outside every workspace. The
// folder is private to the user (0700, files 0600) and is reached only
// through its descriptor once checked, so a link put in its place or in
// place of a draft file is refused rather than followed. Failures are plain
// lower-case texts, answered to the front end as they are.

#include "files/request_records.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::files {

// Accepts exactly the normalised form: 1 to 4096 bytes, `/` separators, plain
// names only (no empty, `.` or `..` component, no root, no drive).
std::expected<std::string, std::string> normalize_draft_relative_path(std::string_view text);

std::expected<void, std::string> validate_editor_draft(const EditorDraft& draft);

// The stored form: compact JSON, keys in declared order, absent values as null.
std::expected<std::string, std::string> encode_editor_draft(const EditorDraft& draft);

class EditorDraftStore {
 public:
  explicit EditorDraftStore(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}

  const std::filesystem::path& data_dir() const { return data_dir_; }

  // Validates, encodes and stores the draft, replacing any earlier one of the
  // same workspace and file whole; gives the stored JSON text.
  std::expected<std::string, std::string> save(const EditorDraft& draft) const;
  // None when there is no draft (or no draft folder yet).
  std::expected<std::optional<EditorDraft>, std::string> load(std::string_view workspace_id,
                                                              std::string_view relative_path) const;
  // True when a draft was removed, false when there was none.
  std::expected<bool, std::string> remove(std::string_view workspace_id, std::string_view relative_path) const;

 private:
  std::filesystem::path data_dir_;
};

}  // namespace brindlemoor::files
