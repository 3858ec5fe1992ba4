#pragma once
// The request of the editor's context command: what the user selected in a
// file and what the conversation's agent is asked to do with it.

#include "support/json/json_reader.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brindlemoor::comments {

enum class EditorContextAction : std::uint8_t { ask, plan, inline_edit, agent, review };
std::span<const std::string_view> enum_names(support::Tag<EditorContextAction>);

struct EditorSelection {
  std::uint32_t end_column = 0;
  std::uint32_t end_line = 0;
  std::uint32_t start_column = 0;
  std::uint32_t start_line = 0;
  bool operator==(const EditorSelection&) const = default;
};
const support::RecordReader<EditorSelection>& record_reader(support::Tag<EditorSelection>);

struct EditorContextRequest {
  EditorContextAction action = EditorContextAction::ask;
  std::uint64_t base_modified_at = 0;
  std::string base_revision;
  std::string prompt;
  std::string relative_path;
  std::optional<std::string> selected_text;
  std::optional<EditorSelection> selection;
  std::string thread_id;
  std::string workspace_id;
  bool operator==(const EditorContextRequest&) const = default;
};
const support::RecordReader<EditorContextRequest>& record_reader(support::Tag<EditorContextRequest>);

}  // namespace brindlemoor::comments
